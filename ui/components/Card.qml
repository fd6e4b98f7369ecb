import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// A box that groups one topic on a screen: a grey fill on rounded corners,
// an optional title over its rows. fillStrength, radius and padding follow
// the design's numbers where a card differs (the status card: 0.5, 12, 20).
// A tone other than Neutral colours a stripe along the leading edge.
Pane {
    id: card

    property string title
    property int tone: Theme.Neutral
    property real fillStrength: Theme.cardFill
    property real radius: Theme.radius
    default property alias content: body.data

    padding: Theme.padding
    leftPadding: padding + (card.tone === Theme.Neutral ? 0 : Theme.stripeWidth)

    background: Rectangle {
        color: Theme.faded(Theme.fillColor, card.fillStrength)
        radius: card.radius

        Rectangle {
            objectName: "cardToneStripe"
            visible: card.tone !== Theme.Neutral
            width: Theme.stripeWidth
            height: parent.height - 2 * card.radius
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.tones[card.tone]
        }
    }

    ColumnLayout {
        id: body

        anchors.fill: parent
        spacing: Theme.spacing

        ThemedLabel {
            objectName: "cardTitle"
            visible: card.title.length > 0
            text: card.title
            textStyle: Theme.Headline
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
