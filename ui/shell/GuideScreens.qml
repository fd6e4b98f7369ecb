import QtQml
import QtQuick
import se.quillborn.backup.selection
import se.quillborn.backup.settings
import se.quillborn.backup.shell

// What the first-run guide shows from other modules: the folder step's
// local tree (the folder module's FolderPickerView), and the settings
// screen's schedule and transfer blocks for the schedule step. The one
// place where each is named; each is made when its step shows and dropped
// when the step goes, so a new visit starts from the service's values.
QtObject {
    id: screens

    required property AppViewModel appViewModel

    // (The comments: qmllint cannot see that a Loader of the guide is the
    // only user of these components; see ContentView.qml.)
    // qmllint disable unqualified
    property Component folderTree: Component {
        GuideFolderTree {
            context: screens.appViewModel.context
        }
    }

    property Component scheduleSettings: Component {
        GuideScheduleSettings {
            context: screens.appViewModel.context
        }
    }

    property Component transferSettings: Component {
        GuideTransferSettings {
            context: screens.appViewModel.context
        }
    }
    // qmllint enable unqualified
}
