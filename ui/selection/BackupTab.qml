import QtQuick
import se.quillborn.backup.selection

// The Backup tab as the window shows it: the view with its view model made
// from the service client, living as long as the tab's screen.
//
//   BackupTab { manager: appViewModel.manager; photosCard: Component { ... } }
BackupView {
    id: tab

    // The application's DaemonManager.
    required property QtObject manager

    viewModel: SelectionScreens.backupTab(tab.manager, tab)
}
