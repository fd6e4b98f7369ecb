import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// A tinted notice: a symbol, a bold first line and an explanation under it,
// with an optional link at the trailing edge. The full size explains a step
// or an error (outlined, callout text); the compact size tells about a
// Photos access problem or what a pass left out (caption text, no outline).
// Title and message are plain text, so a message from the service shows as
// it came.
Pane {
    id: notice

    property string symbol
    property int tone: Theme.Info
    property string title
    property string message
    property string actionText
    property bool compact: false

    signal actionTriggered

    padding: compact ? 10 : 14

    background: Rectangle {
        radius: notice.compact ? Theme.smallRadius : Theme.radius
        color: Theme.faded(Theme.tones[notice.tone], notice.compact ? 0.10 : 0.08)
        border.width: notice.compact ? 0 : 1
        border.color: Theme.faded(Theme.tones[notice.tone], 0.25)
    }

    contentItem: RowLayout {
        spacing: notice.compact ? 8 : 12

        Symbol {
            objectName: "noticeSymbol"
            name: notice.symbol
            color: Theme.tones[notice.tone]
            Layout.preferredWidth: notice.compact ? 14 : 20
            Layout.preferredHeight: notice.compact ? 14 : 20
            Layout.alignment: Qt.AlignTop
        }

        ColumnLayout {
            spacing: notice.compact ? 2 : 4
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop

            ThemedLabel {
                objectName: "noticeTitle"
                text: notice.title
                textStyle: notice.compact ? Theme.Caption : Theme.Callout
                semibold: true
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            ThemedLabel {
                objectName: "noticeMessage"
                visible: notice.message.length > 0
                text: notice.message
                textStyle: notice.compact ? Theme.Caption : Theme.Callout
                tone: Theme.Neutral
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ActionButton {
            objectName: "noticeAction"
            visible: notice.actionText.length > 0
            role: ActionButton.Link
            text: notice.actionText
            font: Theme.font(Theme.Caption)
            Layout.alignment: Qt.AlignTop
            onClicked: notice.actionTriggered()
        }
    }
}
