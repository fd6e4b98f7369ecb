import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.settings

// The Settings tab: every setting of the application on one page, top to
// bottom. The host gives it its scroll area and margins.
//
// Parts that belong to others reach the page through its host: the Photos
// settings section (photosSection, placed between transfers and support),
// the sheet of paused and removed folders, which the page asks for with
// manageSelectionsRequested(), and the program's check for updates
// (updateCheckAvailable, checkForUpdatesRequested(), and what the check
// found: updateCheckResult, updateCheckFailed).
ColumnLayout {
    id: page

    required property SettingsScreen screen
    property Component photosSection
    property bool updateCheckAvailable: false
    property string updateCheckResult
    property bool updateCheckFailed: false

    signal manageSelectionsRequested
    signal checkForUpdatesRequested

    objectName: "settingsView"
    spacing: 20

    // Each time the page comes on screen: other accounts' folders may have
    // come or gone meanwhile.
    onVisibleChanged: {
        if (page.visible)
            page.refreshOnShow();
    }
    Component.onCompleted: {
        if (page.visible)
            page.refreshOnShow();
    }

    // Other accounts' folders, and the login item, may have changed while
    // the page was away.
    function refreshOnShow() {
        page.screen.account.refreshOnShow();
        page.screen.loginItem.refresh();
    }

    AccountRow {
        viewModel: page.screen.account
        loginItem: page.screen.loginItem
        Layout.fillWidth: true
        Layout.fillHeight: false
        onManageSelectionsRequested: page.manageSelectionsRequested()
    }

    Divider {}

    ScheduleAndRetentionView {
        viewModel: page.screen.schedule
        Layout.fillWidth: true
        Layout.fillHeight: false
    }

    Divider {}

    TransferSettingsView {
        viewModel: page.screen.transfers
        Layout.fillWidth: true
        Layout.fillHeight: false
    }

    Divider {
        visible: photos.active
    }

    Loader {
        id: photos

        objectName: "photosSection"
        active: page.photosSection !== null
        visible: photos.active
        sourceComponent: page.photosSection
        Layout.fillWidth: true
    }

    Divider {}

    SupportSection {
        viewModel: page.screen.support
        updateCheckAvailable: page.updateCheckAvailable
        updateCheckResult: page.updateCheckResult
        updateCheckFailed: page.updateCheckFailed
        Layout.fillWidth: true
        Layout.fillHeight: false
        onCheckForUpdatesRequested: page.checkForUpdatesRequested()
    }

    // The host may give the page more height than it needs: the rows keep
    // their own heights and the rest stays below them.
    Item {
        Layout.fillHeight: true
    }
}
