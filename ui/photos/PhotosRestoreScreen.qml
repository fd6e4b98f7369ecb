import QtQuick
import se.quillborn.backup.photos
import se.quillborn.backup.components

// PhotosRestoreSection as a tab places it: given the screen context, it has
// its view model made and then shows the section with it (made only then,
// so the section never sees a missing model).
//
//   PhotosRestoreScreen { context: appViewModel.context }
Item {
    id: screen

    required property ScreenContext context
    readonly property PhotosRestoreViewModel viewModel: PhotosScreens.restore(screen.context, screen)
    property PhotosRestoreSection view: null

    function show() {
        if (screen.viewModel !== null && screen.view === null)
            screen.view = photosRestoreSection.createObject(screen, { "viewModel": screen.viewModel });
    }

    implicitWidth: screen.view !== null ? screen.view.implicitWidth : 0
    implicitHeight: screen.view !== null ? screen.view.implicitHeight : 0

    Component.onCompleted: screen.show()
    onViewModelChanged: screen.show()

    Component {
        id: photosRestoreSection

        PhotosRestoreSection {
            anchors.fill: parent
        }
    }
}
