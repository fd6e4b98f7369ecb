import QtQuick
import se.quillborn.backup.settings

// The Settings tab as the window shows it: the page with its view models made
// from the service client, living as long as the tab's screen.
//
//   SettingsTab { manager: appViewModel.manager; updateCheckAvailable: ...; onCheckForUpdatesRequested: ... }
SettingsView {
    id: tab

    // The application's DaemonManager.
    required property QtObject manager

    screen: SettingsScreens.settingsScreen(tab.manager, tab)
}
