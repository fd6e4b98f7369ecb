import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.onboarding

// The guide's schedule and bandwidth step: the settings screen's schedule
// and transfer rows (handed in by the program from the settings module),
// which apply each change as it is made, then "Hoppa över" or "Klar".
OnboardingScaffold {
    id: step

    required property ScreenContext context
    property Component scheduleSettings
    property Component transferSettings
    readonly property FinishStepsViewModel viewModel: OnboardingScreens.finishSteps(step.context, step)

    objectName: "configureStep"
    title: qsTr("Schema och bandbredd")
    subtitle: qsTr("Justera när och hur snabbt säkerhetskopieringen ska köras. Du kan hoppa över detta — standardvärdena fungerar bra.")
    defaultButton: doneButton
    symbol: "slider.horizontal.3"

    ColumnLayout {
        spacing: 16
        Layout.fillWidth: true

        Pane {
            objectName: "settingsPanel"
            padding: 20
            Layout.fillWidth: true

            background: Rectangle {
                color: Theme.faded(Theme.fillColor, 0.3)
                radius: 12
            }

            contentItem: ColumnLayout {
                spacing: 18

                Loader {
                    objectName: "scheduleSettingsLoader"
                    sourceComponent: step.scheduleSettings
                    Layout.fillWidth: true
                }

                Rectangle {
                    color: Theme.separator
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                }

                Loader {
                    objectName: "transferSettingsLoader"
                    sourceComponent: step.transferSettings
                    Layout.fillWidth: true
                }
            }
        }

        RowLayout {
            Layout.topMargin: 4
            Layout.fillWidth: true

            ActionButton {
                objectName: "skipButton"
                text: qsTr("Hoppa över")
                onClicked: step.viewModel.finishConfigure()
            }

            Item {
                Layout.fillWidth: true
            }

            ActionButton {
                id: doneButton

            objectName: "doneButton"
                role: ActionButton.Primary
                text: qsTr("Klar")
                onClicked: step.viewModel.finishConfigure()
            }
        }
    }
}
