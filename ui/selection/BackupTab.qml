import QtQuick
import se.quillborn.backup.selection

// The Backup tab as the window shows it: the view with its view model made
// from the screen's context (BackupView's), living as long as the tab's
// screen.
//
//   BackupTab { context: appViewModel.context; photosCard: Component { ... } }
BackupView {
    id: tab

    viewModel: SelectionScreens.backupTab(tab.context, tab)
}
