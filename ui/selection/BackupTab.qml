import QtQuick
import se.quillborn.backup.selection
import se.quillborn.backup.components

// The Backup tab as the window shows it: the view with its view model made
// from the service client, living as long as the tab's screen.
//
//   BackupTab { context: appViewModel.context; photosCard: Component { ... } }
BackupView {
    id: tab

    // The application's DaemonManager.
    required property ScreenContext context

    viewModel: SelectionScreens.backupTab(tab.context, tab)
}
