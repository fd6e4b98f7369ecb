import QtQuick
import se.quillborn.backup.overview
import se.quillborn.backup.components

// The Overview tab as the program places it: given the screen context, it
// has its view model made and then shows OverviewView with it (made only
// then, so the view never sees a missing model).
//
//   OverviewScreen { context: appViewModel.context }
Item {
    id: screen

    required property ScreenContext context
    readonly property OverviewViewModel viewModel: OverviewScreens.overview(screen.context, screen)
    property OverviewView view: null

    function show() {
        if (screen.viewModel !== null && screen.view === null)
            screen.view = overviewView.createObject(screen, { "viewModel": screen.viewModel });
    }

    objectName: "overviewScreen"
    implicitWidth: screen.view !== null ? screen.view.implicitWidth : 0
    implicitHeight: screen.view !== null ? screen.view.implicitHeight : 0

    Component.onCompleted: screen.show()
    onViewModelChanged: screen.show()

    Component {
        id: overviewView

        OverviewView {
            width: parent.width
        }
    }
}
