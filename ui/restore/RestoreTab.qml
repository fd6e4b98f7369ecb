import QtQuick
import se.quillborn.backup.restore

// The Restore tab as the window shows it: the view with its view model made
// from the service client, living as long as the tab's screen.
//
//   RestoreTab { manager: appViewModel.manager; photosRestoreSection: Component { ... } }
RestoreView {
    id: tab

    // The application's DaemonManager.
    required property QtObject manager

    viewModel: RestoreScreens.restoreTab(tab.manager, tab)
}
