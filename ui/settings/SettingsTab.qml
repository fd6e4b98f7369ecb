import QtQuick
import se.quillborn.backup.components
import se.quillborn.backup.settings

// The Settings tab as the window shows it: the page with its view models made
// from the service client, living as long as the tab's screen. The page's
// "Pausade och borttagna mappar…" opens the same sheet as the Backup tab's
// "Hantera…".
//
//   SettingsTab { manager: appViewModel.manager; photosSection: Component { ... }; updateCheckAvailable: ... }
SettingsView {
    id: tab

    // The application's DaemonManager.
    required property QtObject manager

    screen: SettingsScreens.settingsScreen(tab.manager, tab)
    onManageSelectionsRequested: {
        const sheet = manageSheet.createObject(tab, {
            manager: tab.manager
        }) as ManageSelectionsSheet;
        sheet.closed.connect(sheet.destroy);
        sheet.open();
    }

    Component {
        id: manageSheet

        ManageSelectionsSheet {}
    }
}
