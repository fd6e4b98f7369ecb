import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.settings

// When the service backs up on its own, and whether files deleted here are
// later deleted on the server. Every choice is sent as it is made, also a
// choice of the entry already shown (activated, not a changed index).
AdaptiveSettingsRow {
    id: block

    required property ScheduleSettingsViewModel viewModel

    leading: ColumnLayout {
        spacing: 6

        ThemedLabel {
            text: qsTr("Backup-schema")
            textStyle: Theme.Headline
        }

        RowLayout {
            spacing: 8

            ComboBox {
                objectName: "scheduleModePicker"
                model: block.viewModel.modeNames
                currentIndex: block.viewModel.modeIndex
                Accessible.name: qsTr("Schema")
                Layout.preferredWidth: 120
                onActivated: index => block.viewModel.chooseMode(index)
            }

            ComboBox {
                objectName: "scheduleWeekdayPicker"
                visible: block.viewModel.showsWeekday
                model: block.viewModel.weekdayNames
                currentIndex: block.viewModel.weekdayIndex
                Accessible.name: qsTr("Dag")
                Layout.preferredWidth: 110
                onActivated: index => block.viewModel.chooseWeekday(index)
            }

            ComboBox {
                objectName: "scheduleHourPicker"
                visible: block.viewModel.showsHour
                model: block.viewModel.hourNames
                currentIndex: block.viewModel.hourIndex
                Accessible.name: qsTr("Tid")
                Layout.preferredWidth: 80
                onActivated: index => block.viewModel.chooseHour(index)
            }
        }

        ThemedLabel {
            text: qsTr("Bestämmer hur ofta säkerhetskopieringen körs. Körs snarast möjligt om datorn är avstängd vid schemalagd tid.")
            textStyle: Theme.Caption
            tone: Theme.Muted
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    trailing: ColumnLayout {
        spacing: 6

        RowLayout {
            Layout.fillWidth: true

            ThemedLabel {
                text: qsTr("Raderade filer")
                textStyle: Theme.Headline
                Layout.fillWidth: true
            }

            Switch {
                id: retentionSwitch

                objectName: "retentionSwitch"
                checked: block.viewModel.retentionEnabled
                enabled: block.viewModel.retentionSwitchEnabled
                Accessible.name: qsTr("Radera automatiskt efter en period")
                // The switch shows what is in force: a press asks, the state answers.
                onCheckedChanged: {
                    if (retentionSwitch.checked === block.viewModel.retentionEnabled)
                        return;
                    const asked = retentionSwitch.checked;
                    retentionSwitch.checked = Qt.binding(() => block.viewModel.retentionEnabled);
                    block.viewModel.setRetentionEnabled(asked);
                }
            }
        }

        RowLayout {
            objectName: "retentionDaysRow"
            visible: block.viewModel.showsRetentionDays
            spacing: 8

            ThemedLabel {
                text: qsTr("Radera automatiskt efter")
                textStyle: Theme.Callout
                tone: Theme.Neutral
            }

            ComboBox {
                objectName: "retentionDaysPicker"
                model: block.viewModel.retentionDayLabels
                currentIndex: block.viewModel.retentionDayIndex
                enabled: block.viewModel.retentionDaysEnabled
                Accessible.name: qsTr("Behåll")
                Layout.preferredWidth: 140
                onActivated: index => block.viewModel.chooseRetentionDays(index)
            }
        }

        ThemedLabel {
            text: block.viewModel.keepDeletedDescription
            textStyle: Theme.Caption
            tone: Theme.Muted
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
