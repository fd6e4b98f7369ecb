import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.overview

// A tile of one value: symbol, value and caption.
Rectangle {
    id: tile

    required property StatTileModel tile

    implicitHeight: Math.max(110, column.implicitHeight + 32)
    radius: Theme.radius
    color: Theme.faded(Theme.fillColor, 0.3)

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: Theme.padding
        spacing: 8

        Symbol {
            name: tile.tile.symbol
            color: Theme.tones[tile.tile.tone]
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }

        ThemedLabel {
            objectName: "tileValue"
            text: tile.tile.value
            textStyle: Theme.Title3
            semibold: true
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }

        Item {
            Layout.fillHeight: true
        }

        ThemedLabel {
            objectName: "tileTitle"
            text: tile.tile.title
            textStyle: Theme.Caption
            tone: Theme.Neutral
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
