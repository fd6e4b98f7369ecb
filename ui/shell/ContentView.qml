import QtQuick
import se.quillborn.backup.components
import se.quillborn.backup.onboarding
import se.quillborn.backup.shell

// What fills the window: connecting, sign-in, error, the first-run guide or
// the main interface, as the root model says. The selected tab is this
// view's own state: it starts at the overview and returns there when the
// guide ends.
Item {
    id: root

    required property AppViewModel appViewModel
    property CheckForUpdatesViewModel checkForUpdates
    property int selectedTab: Shell.Dashboard

    objectName: "contentView"
    // The controls' colours from the Theme, so they follow the desktop's
    // light or dark scheme while the program runs (Qt Quick's controls keep
    // the application palette they started with).
    palette.window: Theme.windowBackground
    palette.windowText: Theme.text
    palette.base: Theme.cardBackground
    palette.alternateBase: Theme.windowBackground
    palette.text: Theme.text
    palette.button: Theme.cardBackground
    palette.buttonText: Theme.text
    palette.highlight: Theme.tones[Theme.Accent]
    palette.highlightedText: Theme.onAccent
    palette.placeholderText: Theme.tertiaryText
    palette.toolTipBase: Theme.cardBackground
    palette.toolTipText: Theme.text
    palette.light: Theme.cardBackground
    palette.midlight: Theme.cardBorder
    palette.mid: Theme.cardBorder
    palette.dark: Theme.tertiaryText
    palette.shadow: Theme.windowBackground

    Connections {
        target: root.appViewModel

        function onGuideEnded() {
            root.selectedTab = Shell.Dashboard;
        }
    }

    GuideScreens {
        id: guideScreens

        appViewModel: root.appViewModel
    }

    Loader {
        id: face

        anchors.fill: parent
        focus: true
        // Each face starts with the keyboard on its first control (the
        // sidebar, in the main interface).
        onLoaded: KeyboardFocus.enter(face.item)
        sourceComponent: {
            switch (root.appViewModel.presentation) {
            case Shell.SignInScreen:
                return signedOut;
            case Shell.ErrorScreen:
                return error;
            case Shell.Onboarding:
                return onboarding;
            case Shell.MainInterface:
                return mainInterface;
            default:
                return connecting;
            }
        }
    }

    // The faces reach this view's model by its id. qmllint cannot tell
    // that a Loader here is their only user, and the pragma that would say
    // so (ComponentBehavior: Bound) is refused at run time by Qt 6.4's
    // Loader ("Cannot instantiate bound component outside its creation
    // context"), hence the comments.
    // qmllint disable unqualified
    Component {
        id: connecting

        ConnectingView {}
    }

    Component {
        id: signedOut

        SignedOutView {
            appViewModel: root.appViewModel
        }
    }

    Component {
        id: error

        ErrorView {
            message: root.appViewModel.errorMessage
            onRetry: root.appViewModel.retry()
        }
    }

    Component {
        id: onboarding

        // The first-run guide takes over the whole window while a step is due.
        OnboardingFlowView {
            context: root.appViewModel.context
            folderTree: guideScreens.folderTree
            scheduleSettings: guideScreens.scheduleSettings
            transferSettings: guideScreens.transferSettings
        }
    }

    Component {
        id: mainInterface

        MainInterface {
            appViewModel: root.appViewModel
            checkForUpdates: root.checkForUpdates
            selectedTab: root.selectedTab
            onTabSelected: tab => root.selectedTab = tab
        }
    }
    // qmllint enable unqualified
}
