import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// One row of a folder tree (the local folders to back up, the server's files
// to restore), as a TreeView delegate: indentation by depth, a chevron for a
// folder (a gap of the same width for a file, so the check marks line up),
// the check mark, the file-type symbol, the name and a file's size. A click
// on the row outside its buttons opens or closes a folder; the check mark
// asks the host to toggle the node.
Item {
    id: treeRow

    required property TreeView treeView
    required property bool expanded
    required property int depth
    required property int row
    required property string name
    required property bool isFolder
    required property string sizeText
    required property string symbol
    required property int checkState
    // A hidden entry's name is drawn fainter.
    property bool dimmed: false

    // The check mark was pressed.
    signal toggleRequested
    // The folder was opened or closed.
    signal expansionToggled

    function toggleExpansion() {
        treeRow.treeView.toggleExpanded(treeRow.row);
        treeRow.expansionToggled();
    }

    implicitWidth: treeView.width
    implicitHeight: Math.max(22, line.implicitHeight + 6)

    MouseArea {
        objectName: "treeRowArea"
        anchors.fill: parent
        onClicked: {
            if (treeRow.isFolder) {
                treeRow.toggleExpansion();
            }
        }
    }

    RowLayout {
        id: line

        anchors.fill: parent
        anchors.leftMargin: treeRow.depth * 20
        spacing: 6

        AbstractButton {
            objectName: "treeRowChevron"
            visible: treeRow.isFolder
            implicitWidth: 12
            implicitHeight: 12
            onClicked: treeRow.toggleExpansion()

            contentItem: Symbol {
                name: treeRow.expanded ? "chevron.down" : "chevron.right"
                color: Theme.tones[Theme.Neutral]
            }
        }

        Item {
            visible: !treeRow.isFolder
            implicitWidth: 12
        }

        CheckMark {
            objectName: "treeRowCheck"
            checkState: treeRow.checkState
            onClicked: treeRow.toggleRequested()
        }

        Symbol {
            name: treeRow.symbol
            color: Theme.tones[treeRow.isFolder ? Theme.Info : Theme.Neutral]
            Layout.preferredWidth: 15
            Layout.preferredHeight: 15
        }

        ThemedLabel {
            objectName: "treeRowName"
            text: treeRow.name
            textStyle: Theme.Callout
            tone: treeRow.dimmed ? Theme.Muted : Theme.Primary
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        ThemedLabel {
            visible: treeRow.sizeText.length > 0
            text: treeRow.sizeText
            textStyle: Theme.Caption
            tone: Theme.Muted
            Layout.rightMargin: 6
        }
    }
}
