import QtQuick
import se.quillborn.backup.photos
import se.quillborn.backup.components

// PhotosSettingsSection as a tab places it: given the screen context, it
// has its view model made and then shows the section with it (made only
// then, so the section never sees a missing model).
//
//   PhotosSettingsScreen { context: appViewModel.context }
Item {
    id: screen

    required property ScreenContext context
    readonly property PhotosSettingsViewModel viewModel: PhotosScreens.settings(screen.context, screen)
    property PhotosSettingsSection view: null

    function show() {
        if (screen.viewModel !== null && screen.view === null)
            screen.view = photosSettingsSection.createObject(screen, { "viewModel": screen.viewModel });
    }

    implicitWidth: screen.view !== null ? screen.view.implicitWidth : 0
    implicitHeight: screen.view !== null ? screen.view.implicitHeight : 0

    Component.onCompleted: screen.show()
    onViewModelChanged: screen.show()

    Component {
        id: photosSettingsSection

        PhotosSettingsSection {
            anchors.fill: parent
        }
    }
}
