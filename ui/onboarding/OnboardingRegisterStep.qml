import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.onboarding

// The guide's first step: this computer is registered as a backup client.
// It waits while the service registers, shows a failed start or a failed
// registration with "Försök igen", and goes by itself once registered.
OnboardingScaffold {
    id: step

    required property ScreenContext context
    readonly property RegisterStepViewModel viewModel: OnboardingScreens.registerStep(step.context, step)

    objectName: "registerStep"
    title: qsTr("Registrerar din dator")
    subtitle: qsTr("Vi reserverar en plats för säkerhetskopiorna på Quillborn.")
    defaultButton: registerRetry
    symbol: "laptopcomputer.and.arrow.down"

    ColumnLayout {
        spacing: 16
        Layout.fillWidth: true

        Item {
            objectName: "registerWaiting"
            visible: step.viewModel.block === RegisterStepViewModel.Waiting
            implicitHeight: waitingRow.implicitHeight
            Layout.fillWidth: true

            Row {
                id: waitingRow

                spacing: 10
                anchors.horizontalCenter: parent.horizontalCenter

                BusyIndicator {
                    running: step.viewModel.block === RegisterStepViewModel.Waiting
                    width: 28
                    height: 28
                }

                ThemedLabel {
                    text: qsTr("Kontaktar servern…")
                    tone: Theme.Neutral
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }

        BusyIndicator {
            objectName: "registerFinishing"
            visible: step.viewModel.block === RegisterStepViewModel.Finishing
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }

        NoticeBlock {
            objectName: "registerFailure"
            visible: step.viewModel.block === RegisterStepViewModel.StartFailed
                     || step.viewModel.block === RegisterStepViewModel.Failed
            symbol: "exclamationmark.triangle"
            tone: Theme.Critical
            title: step.viewModel.title
            message: step.viewModel.message
            Layout.fillWidth: true
        }

        ActionButton {
            id: registerRetry

            objectName: "registerRetry"
            visible: step.viewModel.block === RegisterStepViewModel.StartFailed
                     || step.viewModel.block === RegisterStepViewModel.Failed
            role: ActionButton.Primary
            text: qsTr("Försök igen")
            Layout.alignment: Qt.AlignHCenter
            onClicked: step.viewModel.retry()
        }
    }
}
