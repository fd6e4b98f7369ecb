import QtQuick
import se.quillborn.backup.photos
import se.quillborn.backup.components

// PhotosSettingsSection as a tab places it: given the service client, it makes its view
// model and then shows the view with it.
Item {
    id: screen

    required property ScreenContext context

    function show() {
        if (models.settings !== null && loader.status === Loader.Null)
            loader.setSource(Qt.resolvedUrl("PhotosSettingsSection.qml"), { "viewModel": models.settings });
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
}
