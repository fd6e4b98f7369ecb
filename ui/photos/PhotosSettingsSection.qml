pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.photos

// The Photos block of the Settings tab: the switch, hidden photos, cloud
// originals, the notes and a status line. Every control follows the
// settings the service holds; a change shows at once.
ColumnLayout {
    id: section

    required property PhotosSettingsViewModel viewModel

    objectName: "photosSettingsSection"
    spacing: 12

    Component.onCompleted: section.viewModel.appear()

    RowLayout {
        spacing: 8
        Layout.fillWidth: true

        ThemedLabel {
            text: qsTr("Bilder")
            textStyle: Theme.Headline
        }

        PermissionPill {
            visible: section.viewModel.showsPill
            text: section.viewModel.pillText
            symbol: section.viewModel.pillSymbol
            tone: section.viewModel.pillTone
        }

        Item {
            Layout.fillWidth: true
        }

        Switch {
            objectName: "photosSettingsSwitch"
            checked: section.viewModel.enabled
            Accessible.name: qsTr("Bilder")
            onCheckedChanged: {
                if (checked === section.viewModel.enabled)
                    return;
                const wanted = checked;
                checked = Qt.binding(() => section.viewModel.enabled);
                section.viewModel.setPhotosEnabled(wanted);
            }
        }
    }

    ThemedLabel {
        text: qsTr("Säkerhetskopiera bildbiblioteket via daemonen. Bilder lagras separat och deduppat, med ett manifest som återskapar dina album vid återställning.")
        textStyle: Theme.Caption
        tone: Theme.Neutral
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    PhotosNoticeList {
        visible: section.viewModel.notices.count > 0
        notices: section.viewModel.notices
        Layout.fillWidth: true
    }

    ColumnLayout {
        objectName: "photosOptionsBlock"
        visible: section.viewModel.content === PhotosSettingsViewModel.Options
        spacing: 12
        Layout.fillWidth: true

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            CheckBox {
                id: hidden

                objectName: "includeHiddenToggle"
                text: qsTr("Inkludera dolda bilder")
                checked: section.viewModel.includeHidden
                padding: 0
                onCheckedChanged: {
                    if (checked === section.viewModel.includeHidden)
                        return;
                    const wanted = checked;
                    checked = Qt.binding(() => section.viewModel.includeHidden);
                    section.viewModel.setIncludeHidden(wanted);
                }
            }

            ThemedLabel {
                leftPadding: hidden.indicator.width + hidden.spacing
                text: qsTr("Bilder i ditt Dolda-album. Av som standard.")
                textStyle: Theme.Caption
                tone: Theme.Neutral
            }
        }

        RowLayout {
            Layout.fillWidth: true

            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true

                ThemedLabel {
                    text: qsTr("Inkludera iCloud Delat bibliotek")
                    tone: Theme.Neutral
                }
                ThemedLabel {
                    text: qsTr("Bilder från ett delat iCloud-bibliotek.")
                    textStyle: Theme.Caption
                    tone: Theme.Muted
                }
            }

            Rectangle {
                implicitWidth: soon.implicitWidth + 16
                implicitHeight: soon.implicitHeight + 6
                radius: height / 2
                color: Theme.faded(Theme.fillColor, 1)
                Layout.alignment: Qt.AlignTop

                ThemedLabel {
                    id: soon

                    anchors.centerIn: parent
                    text: qsTr("Kommer snart")
                    textStyle: Theme.Caption2
                    semibold: true
                    tone: Theme.Neutral
                }
            }
        }

        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true

            ThemedLabel {
                text: qsTr("iCloud-original")
                textStyle: Theme.Subheadline
                semibold: true
            }

            RadioButton {
                objectName: "icloudDownload"
                text: qsTr("Ladda ned originalen")
                checked: section.viewModel.icloudMode === "download"
                onCheckedChanged: {
                    if (checked && section.viewModel.icloudMode !== "download")
                        section.viewModel.setIcloudMode("download");
                }
            }

            RadioButton {
                objectName: "icloudSkip"
                text: qsTr("Hoppa över moln-only och varna")
                checked: section.viewModel.icloudMode === "skip"
                onCheckedChanged: {
                    if (checked && section.viewModel.icloudMode !== "skip")
                        section.viewModel.setIcloudMode("skip");
                }
            }

            ThemedLabel {
                objectName: "icloudExplanation"
                text: section.viewModel.icloudExplanation
                textStyle: Theme.Caption
                tone: Theme.Neutral
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        Rectangle {
            color: Theme.separator
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            Layout.topMargin: 4
            Layout.bottomMargin: 4
        }

        Flow {
            spacing: 20
            Layout.fillWidth: true

            Repeater {
                model: [
                    { text: qsTr("Följer datorbackupens schema"), symbol: "clock" },
                    { text: qsTr("Senast raderade säkerhetskopieras aldrig"), symbol: "trash.slash" },
                    { text: qsTr("Live Photos och redigeringar tas med"), symbol: "livephoto" }
                ]

                RowLayout {
                    id: note

                    required property var modelData

                    spacing: 4

                    Symbol {
                        name: note.modelData.symbol
                        color: Theme.secondaryText
                        Layout.preferredWidth: 12
                        Layout.preferredHeight: 12
                    }
                    ThemedLabel {
                        text: note.modelData.text
                        textStyle: Theme.Caption
                        tone: Theme.Neutral
                    }
                }
            }
        }

        ThemedLabel {
            objectName: "photosStatusLine"
            visible: section.viewModel.statusLine.length > 0
            topPadding: 2
            text: section.viewModel.statusLine
            textStyle: Theme.Caption
            tone: Theme.Muted
        }
    }

    PhotoAccessDialog {
        request: section.viewModel.access
    }
}
