import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.onboarding

// The first-run guide: the progress bar, the current step and "Avbryt". It
// takes over the window while the application has a step for it. The
// program hands in what other modules make: the folder tree (a
// FolderPickerView) and the settings screen's schedule and transfer rows.
Item {
    id: flow

    required property ScreenContext context
    property Component folderTree
    property Component scheduleSettings
    property Component transferSettings
    readonly property GuideViewModel viewModel: OnboardingScreens.guide(flow.context, flow)
    // How long a new step takes to fade in (screen tests set 0).
    property int stepFadeDuration: 250

    objectName: "onboardingFlow"
    implicitWidth: 720
    implicitHeight: 640

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        OnboardingProgressBar {
            objectName: "onboardingProgress"
            current: flow.viewModel.progress
            total: flow.viewModel.segments
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 28
        }

        Loader {
            id: stepView

            objectName: "onboardingStep"
            sourceComponent: {
                switch (flow.viewModel.step) {
                case GuideViewModel.Register:
                    return registerStep;
                case GuideViewModel.SelectFolders:
                    return folderStep;
                case GuideViewModel.Configure:
                    return configureStep;
                case GuideViewModel.Complete:
                    return completeStep;
                default:
                    return null;
                }
            }
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true
            onLoaded: {
                stepFade.restart();
                // Each step starts with the keyboard on its first control.
                KeyboardFocus.enter(stepView.item);
            }

            NumberAnimation {
                id: stepFade

                target: stepView
                property: "opacity"
                from: 0
                to: 1
                duration: flow.stepFadeDuration
                easing.type: Easing.InOutQuad
            }
        }

        ActionButton {
            objectName: "cancelGuideButton"
            visible: flow.viewModel.offersCancel
            role: ActionButton.Link
            text: qsTr("Avbryt")
            font: Theme.font(Theme.Callout)
            palette.buttonText: Theme.tones[Theme.Neutral]
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            onClicked: flow.viewModel.cancel()
        }
    }

    // The steps reach the flow by its id. qmllint cannot tell that the
    // Loader above is their only user, and the pragma that would tell it
    // (ComponentBehavior: Bound) is refused at run time by Qt 6.4's Loader,
    // which makes its item in a context of its own ("Cannot instantiate
    // bound component outside its creation context"), hence the comments.
    // qmllint disable unqualified
    Component {
        id: registerStep

        OnboardingRegisterStep {
            context: flow.context
        }
    }

    Component {
        id: folderStep

        OnboardingSelectFoldersStep {
            context: flow.context
            folderTree: flow.folderTree
        }
    }

    Component {
        id: configureStep

        OnboardingConfigureStep {
            context: flow.context
            scheduleSettings: flow.scheduleSettings
            transferSettings: flow.transferSettings
        }
    }

    Component {
        id: completeStep

        OnboardingCompleteStep {
            context: flow.context
        }
    }
    // qmllint enable unqualified
}
