import QtQuick
import se.quillborn.backup.photos
import se.quillborn.backup.components

// PhotosBackupCard as a tab places it: given the service client, it makes its view
// model and then shows the view with it.
Item {
    id: screen

    required property ScreenContext context

    // "Alternativ": the host opens the settings tab.
    signal openSettingsRequested

    function show() {
        if (models.card !== null && loader.status === Loader.Null)
            loader.setSource(Qt.resolvedUrl("PhotosBackupCard.qml"), { "viewModel": models.card });
    }

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight

    Component.onCompleted: screen.show()

    PhotosScreenModels {
        id: models

        context: screen.context
        onContextChanged: screen.show()
    }

    Loader {
        id: loader

        width: screen.width
        height: screen.height
    }

    Connections {
        target: models.card

        function onOpenSettingsRequested() {
            screen.openSettingsRequested();
        }
    }
}
