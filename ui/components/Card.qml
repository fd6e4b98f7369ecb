import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// A titled box that groups one topic's rows on a screen. Its tone (Theme.Tone)
// colours a stripe along the leading edge; Neutral shows none.
Pane {
    id: card

    property string title
    property int tone: Theme.Neutral
    default property alias content: body.data

    padding: Theme.padding
    leftPadding: Theme.padding + (card.tone === Theme.Neutral ? 0 : Theme.stripeWidth)

    background: Rectangle {
        color: Theme.cardBackground
        border.color: Theme.cardBorder
        radius: Theme.radius

        Rectangle {
            objectName: "cardToneStripe"
            visible: card.tone !== Theme.Neutral
            width: Theme.stripeWidth
            height: parent.height - 2 * Theme.radius
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.toneColor(card.tone)
        }
    }

    ColumnLayout {
        id: body

        anchors.fill: parent
        spacing: Theme.spacing

        Label {
            objectName: "cardTitle"
            visible: card.title.length > 0
            text: card.title
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: Theme.titleSize
            color: Theme.text
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
