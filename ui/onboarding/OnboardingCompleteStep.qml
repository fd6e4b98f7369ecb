import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.onboarding

// The guide's last step: what happens next, and the way out, with or
// without a first backup.
OnboardingScaffold {
    id: step

    required property ScreenContext context
    readonly property FinishStepsViewModel viewModel: OnboardingScreens.finishSteps(step.context, step)

    objectName: "completeStep"
    title: qsTr("Allt är klart")
    subtitle: qsTr("Säkerhetskopieringen är konfigurerad och redo att köras.")
    defaultButton: backUpNowButton
    symbol: "checkmark.seal.fill"

    ColumnLayout {
        spacing: 16
        Layout.fillWidth: true

        NoticeBlock {
            objectName: "whatNext"
            symbol: "info.circle"
            tone: Theme.Info
            title: qsTr("Vad händer nu?")
            message: qsTr("Klienten kör enligt valt schema. Du kan starta en backup direkt eller bara stänga fönstret — daemonen kör i bakgrunden.")
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true

            ActionButton {
                objectName: "closeGuideButton"
                text: qsTr("Stäng guiden")
                onClicked: step.viewModel.closeGuide()
            }

            Item {
                Layout.fillWidth: true
            }

            ActionButton {
                id: backUpNowButton

            objectName: "backUpNowButton"
                role: ActionButton.Primary
                text: qsTr("Säkerhetskopiera nu")
                onClicked: step.viewModel.closeGuideAndBackUp()
            }
        }
    }
}
