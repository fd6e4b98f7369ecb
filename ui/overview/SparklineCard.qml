import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.overview

// The transfer rate now, over a small chart of the recent rates.
Card {
    id: card

    required property list<real> samples
    required property string rateText

    objectName: "sparklineCard"

    RowLayout {
        Layout.fillWidth: true

        ThemedLabel {
            text: qsTr("Överföringshastighet")
            textStyle: Theme.Callout
            tone: Theme.Neutral
            Layout.fillWidth: true
        }

        ThemedLabel {
            objectName: "sparklineRate"
            text: card.rateText
            textStyle: Theme.Callout
            tone: Theme.Info
            monospaced: true
        }
    }

    Sparkline {
        objectName: "sparkline"
        samples: card.samples
        color: Theme.tones[Theme.Info]
        Layout.fillWidth: true
        Layout.preferredHeight: 40
    }
}
