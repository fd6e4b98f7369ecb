import QtQuick
import se.quillborn.backup.restore
import se.quillborn.backup.components

// The Restore tab as the window shows it: the view with its view model made
// from the screen context, living as long as the tab's screen.
//
//   RestoreTab { context: appViewModel.context; photosRestoreSection: Component { ... } }
RestoreView {
    id: tab

    // The application's client as the screens see it.
    required property ScreenContext context

    viewModel: RestoreScreens.restoreTab(tab.context, tab)
}
