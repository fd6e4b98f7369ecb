import QtQuick
import se.quillborn.backup.components
import se.quillborn.backup.settings

// The Settings tab as the window shows it: the page with its view models made
// from the screen context, living as long as the tab's screen. The page's
// "Pausade och borttagna mappar…" opens the same sheet as the Backup tab's
// "Hantera…".
//
//   SettingsTab { context: appViewModel.context; photosSection: Component { ... }; updateCheckAvailable: ... }
SettingsView {
    id: tab

    // The application's client as the screens see it.
    required property ScreenContext context

    screen: SettingsScreens.settingsScreen(tab.context, tab)
    onManageSelectionsRequested: {
        const sheet = manageSheet.createObject(tab, {
            context: tab.context
        }) as ManageSelectionsSheet;
        sheet.closed.connect(sheet.destroy);
        sheet.open();
    }

    Component {
        id: manageSheet

        ManageSelectionsSheet {}
    }
}
