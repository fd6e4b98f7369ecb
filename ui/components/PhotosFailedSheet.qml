pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// The list of photos that failed to back up: name, what went wrong, how many
// passes in a row, the error and the first failure's date, with "Kopiera
// alla" (tab-separated lines) and "Stäng". Its host shows it in a popup and
// closes it on closeRequested.
Item {
    id: sheet

    required property FailedPhotosModel failures

    signal closeRequested

    // Return closes it ("Stäng" is the default) until Tab moves the focus.
    focus: true
    implicitWidth: 560
    implicitHeight: 400

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.margins: Theme.padding
            spacing: Theme.spacing

            ThemedLabel {
                text: qsTr("Misslyckade bilder")
                textStyle: Theme.Headline
                Layout.fillWidth: true
            }

            ThemedLabel {
                objectName: "failedPhotosCount"
                text: sheet.failures.countText
                textStyle: Theme.Caption
                tone: Theme.Neutral
            }
        }

        Rectangle {
            color: Theme.separator
            Layout.fillWidth: true
            Layout.preferredHeight: 1
        }

        ListView {
            objectName: "failedPhotosList"
            model: sheet.failures
            clip: true
            topMargin: 4
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}

            delegate: ColumnLayout {
                id: row

                required property string name
                required property string kindLabel
                required property string passesText
                required property string error
                required property string firstFailedText

                width: ListView.view.width
                spacing: 0

                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.padding
                    Layout.rightMargin: Theme.padding
                    Layout.topMargin: 6
                    Layout.bottomMargin: 6

                    RowLayout {
                        spacing: 6

                        TextEdit {
                            text: row.name
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            font: Theme.font(Theme.Callout, true)
                            color: Theme.text
                            Layout.maximumWidth: 300
                            clip: true
                        }

                        ThemedLabel {
                            text: row.kindLabel
                            textStyle: Theme.Caption
                            tone: Theme.Caution
                        }

                        ThemedLabel {
                            visible: row.passesText.length > 0
                            text: row.passesText
                            textStyle: Theme.Caption
                            tone: Theme.Caution
                        }
                    }

                    TextEdit {
                        text: row.error
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font: Theme.font(Theme.Caption)
                        color: Theme.secondaryText
                        Layout.fillWidth: true
                        Layout.maximumHeight: 3 * Theme.pixelSize(Theme.Caption) * 1.4
                        clip: true
                    }

                    ThemedLabel {
                        visible: row.firstFailedText.length > 0
                        text: row.firstFailedText
                        textStyle: Theme.Caption
                        tone: Theme.Muted
                    }
                }

                Rectangle {
                    color: Theme.separator
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                }
            }
        }

        Rectangle {
            color: Theme.separator
            Layout.fillWidth: true
            Layout.preferredHeight: 1
        }

        RowLayout {
            Layout.margins: Theme.padding
            spacing: Theme.spacing

            ActionButton {
                objectName: "copyAllButton"
                Accessible.onPressAction: if (enabled) clicked()
                text: qsTr("Kopiera alla")
                onClicked: sheet.failures.copyAll()
            }

            Item {
                Layout.fillWidth: true
            }

            ActionButton {
                objectName: "closeButton"
                Accessible.onPressAction: if (enabled) clicked()
                text: qsTr("Stäng")
                role: ActionButton.Primary
                onClicked: sheet.closeRequested()
            }
        }
    }

    Keys.onReturnPressed: sheet.closeRequested()
    Keys.onEnterPressed: sheet.closeRequested()
}
