import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// How many folders and files are selected for backup.
Rectangle {
    id: tile

    required property int folderCount
    required property int fileCount

    objectName: "selectionsTile"
    implicitHeight: Math.max(110, column.implicitHeight + 32)
    radius: Theme.radius
    color: Theme.fill(0.3)

    component Cell: ColumnLayout {
        id: cell

        property string symbol
        property int count

        spacing: 8

        Symbol {
            name: cell.symbol
            color: Theme.toneColor(Theme.Info)
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignHCenter
        }

        ThemedLabel {
            text: String(cell.count)
            textStyle: Theme.Title3
            semibold: true
            Layout.alignment: Qt.AlignHCenter
        }
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: Theme.padding
        spacing: 8

        RowLayout {
            spacing: 0
            Layout.fillWidth: true

            Cell {
                objectName: "folderCount"
                symbol: "folder"
                count: tile.folderCount
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }

            Cell {
                objectName: "fileCount"
                symbol: "doc"
                count: tile.fileCount
                Layout.fillWidth: true
                Layout.preferredWidth: 1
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
