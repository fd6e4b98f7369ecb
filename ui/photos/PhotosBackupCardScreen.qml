import QtQuick
import se.quillborn.backup.photos
import se.quillborn.backup.components

// PhotosBackupCard as a tab places it: given the screen context, it has its
// view model made and then shows the card with it (made only then, so the
// card never sees a missing model).
//
//   PhotosBackupCardScreen { context: appViewModel.context; onOpenSettingsRequested: ... }
Item {
    id: screen

    required property ScreenContext context
    readonly property PhotosBackupCardViewModel viewModel: PhotosScreens.card(screen.context, screen)
    property PhotosBackupCard view: null

    // "Alternativ": the host opens the settings tab.
    signal openSettingsRequested

    function show() {
        if (screen.viewModel !== null && screen.view === null)
            screen.view = photosBackupCard.createObject(screen, { "viewModel": screen.viewModel });
    }

    implicitWidth: screen.view !== null ? screen.view.implicitWidth : 0
    implicitHeight: screen.view !== null ? screen.view.implicitHeight : 0

    Component.onCompleted: screen.show()
    onViewModelChanged: screen.show()

    Component {
        id: photosBackupCard

        PhotosBackupCard {
            anchors.fill: parent
        }
    }

    Connections {
        target: screen.viewModel

        function onOpenSettingsRequested() {
            screen.openSettingsRequested();
        }
    }
}
