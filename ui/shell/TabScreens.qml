import QtQml
import QtQuick
import se.quillborn.backup.shell

// The screens of the main interface's tabs, and the branding at the foot of
// the sidebar: the one place where each is named.
//
// Each screen comes from its feature's module. To plug one in, import the
// module here and replace the tab's placeholder with the view, handing it
// what it takes: the service client (appViewModel.manager, for the view's
// own view models), the backup tab's way to the settings (openSettings),
// the update command (checkForUpdates, for the settings). For example:
//
//   import se.quillborn.backup.overview
//   property Component dashboard: Component {
//       // qmllint disable unqualified
//       DashboardView { manager: screens.appViewModel.manager }
//       // qmllint enable unqualified
//   }
//
// (The comments: qmllint cannot see that a Loader of this program is the
// only user of these components; see ContentView.qml.) A screen is made
// when its tab is selected and dropped when another is, so it starts at its
// own defaults every time.
QtObject {
    id: screens

    required property AppViewModel appViewModel
    property CheckForUpdatesViewModel checkForUpdates

    // The backup screen's way to the settings tab.
    signal openSettings

    property Component dashboard: Component {
        TabPlaceholder {
            objectName: "dashboardPlaceholder"
            label: qsTr("Överblick")
            symbol: "gauge.with.dots.needle.33percent"
        }
    }

    property Component backup: Component {
        TabPlaceholder {
            objectName: "backupPlaceholder"
            label: qsTr("Säkerhetskopiering")
            symbol: "arrow.up.doc"
        }
    }

    property Component restore: Component {
        TabPlaceholder {
            objectName: "restorePlaceholder"
            label: qsTr("Återställning")
            symbol: "arrow.down.doc"
        }
    }

    property Component settings: Component {
        TabPlaceholder {
            objectName: "settingsPlaceholder"
            label: qsTr("Inställningar")
            symbol: "gearshape"
        }
    }

    // The logo and version under the tabs (the settings module brings it).
    property Component sidebarBranding: Component {
        Item {
            objectName: "sidebarBrandingPlaceholder"
            implicitHeight: 1
        }
    }
}
