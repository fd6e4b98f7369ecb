import QtQuick
import se.quillborn.backup.overview
import se.quillborn.backup.components

// The Overview tab as the program places it: given the service client, it
// makes its view model and then shows OverviewView with it.
Item {
    id: screen

    required property ScreenContext context

    function show() {
        if (models.viewModel !== null && loader.status === Loader.Null)
            loader.setSource(Qt.resolvedUrl("OverviewView.qml"), { "viewModel": models.viewModel });
    }

    objectName: "overviewScreen"
    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight

    Component.onCompleted: screen.show()

    OverviewScreenModel {
        id: models

        context: screen.context
        onViewModelChanged: screen.show()
    }

    Loader {
        id: loader

        width: screen.width
    }
}
