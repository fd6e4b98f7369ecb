import QtQml
import QtQuick
import se.quillborn.backup.overview
import se.quillborn.backup.photos
import se.quillborn.backup.restore
import se.quillborn.backup.selection
import se.quillborn.backup.settings
import se.quillborn.backup.shell

// The screens of the main interface's tabs, and the branding at the foot of
// the sidebar: the one place where each is named.
//
// Each screen comes from its feature's module and is handed what it takes:
// the screen context (appViewModel.context: the client's slices and
// commands, from which the screen makes its own view models), the Photos
// views it places (photosCard, photosRestoreSection, photosSettings), the
// backup tab's way to the settings (openSettings) and the update command
// (checkForUpdates, for the settings).
//
// (The qmllint comments: it cannot see that a Loader of this program is the
// only user of these components, and the pragma that would tell it is
// refused at run time by Qt 6.4's Loader; see ContentView.qml.) A screen is made
// when its tab is selected and dropped when another is, so it starts at its
// own defaults every time.
QtObject {
    id: screens

    required property AppViewModel appViewModel
    property CheckForUpdatesViewModel checkForUpdates

    // The backup screen's way to the settings tab.
    signal openSettings

    // qmllint disable unqualified
    property Component dashboard: Component {
        OverviewScreen {
            context: screens.appViewModel.context
        }
    }

    // The Backup tab, with the Photos card above its tree; the card's
    // "Alternativ" leads to the settings tab.
    property Component backup: Component {
        BackupTab {
            context: screens.appViewModel.context
            photosCard: screens.photosCard
        }
    }

    // The Restore tab, with the Photos restore in its Photos mode.
    property Component restore: Component {
        RestoreTab {
            context: screens.appViewModel.context
            photosRestoreSection: screens.photosRestoreSection
        }
    }

    // The Photos views other tabs place: each makes its own view models from
    // the service client, so a tab shows them without knowing the module.
    property Component photosCard: Component {
        PhotosBackupCardScreen {
            context: screens.appViewModel.context
            onOpenSettingsRequested: screens.openSettings()
        }
    }

    property Component photosRestoreSection: Component {
        PhotosRestoreScreen {
            context: screens.appViewModel.context
        }
    }

    property Component photosSettings: Component {
        PhotosSettingsScreen {
            context: screens.appViewModel.context
        }
    }

    property Component settings: Component {
        SettingsTab {
            context: screens.appViewModel.context
            photosSection: screens.photosSettings
            updateCheckAvailable: screens.checkForUpdates !== null
            updateCheckResult: screens.checkForUpdates ? screens.checkForUpdates.resultText : ""
            updateCheckFailed: screens.checkForUpdates ? screens.checkForUpdates.resultIsFailure : false
            onCheckForUpdatesRequested: screens.checkForUpdates.checkForUpdates()
        }
    }

    // The logo and version under the tabs.
    property Component sidebarBranding: Component {
        SidebarBrandingView {
            cloudLogo: screens.appViewModel.cloudLogo
        }
    }
    // qmllint enable unqualified
}
