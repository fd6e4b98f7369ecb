import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// How many folders and files are selected for backup: two cells of equal
// width over the caption.
Rectangle {
    id: tile

    required property int folderCount
    required property int fileCount

    objectName: "selectionsTile"
    implicitHeight: Math.max(110, column.implicitHeight + 32)
    radius: Theme.radius
    color: Theme.faded(Theme.fillColor, 0.3)

    component Cell: Column {
        id: cell

        property string symbol
        property int count

        spacing: 8

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 18
            height: 18
            name: cell.symbol
            color: Theme.tones[Theme.Info]
        }

        ThemedLabel {
            objectName: "cellCount"
            anchors.horizontalCenter: parent.horizontalCenter
            text: String(cell.count)
            textStyle: Theme.Title3
            semibold: true
        }
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: Theme.padding
        spacing: 8

        Row {
            id: cells

            Layout.fillWidth: true

            Cell {
                objectName: "folderCount"
                width: cells.width / 2
                symbol: "folder"
                count: tile.folderCount
            }

            Cell {
                objectName: "fileCount"
                width: cells.width / 2
                symbol: "doc"
                count: tile.fileCount
            }
        }

        Item {
            Layout.fillHeight: true
        }

        ThemedLabel {
            text: qsTr("Valda objekt")
            textStyle: Theme.Caption
            tone: Theme.Neutral
        }
    }
}
