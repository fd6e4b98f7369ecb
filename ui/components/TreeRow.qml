import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// One row of a folder tree (the local folders to back up, the server's files
// to restore), as a TreeView delegate: indentation by depth, a chevron for a
// folder that may hold anything (a gap of the same width for a file or an
// empty folder, so the check marks line up),
// the check mark, the file-type symbol, the name and a file's size. A click
// on the row outside its buttons opens or closes a folder; the check mark
// asks the host to toggle the node. The tree's keys act on its rows through
// these same signals (FolderTree).
Item {
    id: treeRow

    required property FolderTree treeView
    required property bool expanded
    required property int depth
    required property int row
    required property string name
    required property bool isFolder
    required property string sizeText
    required property string symbol
    required property int checkState
    // Whether the row's folder may hold anything (its model says; a folder
    // read and found empty does not): only then it has an expander.
    required property bool hasChildren
    // A hidden entry's name is drawn fainter.
    property bool dimmed: false

    // The check mark was pressed.
    signal toggleRequested
    // The folder was opened: its host reads it (again).
    signal folderOpened

    function toggleExpansion() {
        treeRow.treeView.toggleExpanded(treeRow.row);
        if (treeRow.treeView.isExpanded(treeRow.row))
            treeRow.folderOpened();
    }

    implicitWidth: treeView.width
    implicitHeight: Math.max(22, line.implicitHeight + 6)

    // The tree's keys, when this is the row they act on: Right opens a
    // closed folder, Left closes an open one, Space ticks.
    Connections {
        target: treeRow.treeView

        function onCurrentOpenRequested(row: Item, open: bool) {
            if (row === treeRow && treeRow.isFolder && (treeRow.hasChildren || !open) && treeRow.expanded !== open)
                treeRow.toggleExpansion();
        }

        function onCurrentTickRequested(row: Item) {
            if (row === treeRow)
                treeRow.toggleRequested();
        }
    }

    MouseArea {
        objectName: "treeRowArea"
        anchors.fill: parent
        onClicked: {
            treeRow.treeView.keyRow = treeRow.row;
            treeRow.treeView.forceActiveFocus(Qt.MouseFocusReason);
            if (treeRow.isFolder) {
                treeRow.toggleExpansion();
            }
        }
    }

    // The row the tree's keys act on, while the tree has the focus.
    Rectangle {
        objectName: "treeRowFocus"
        anchors.fill: parent
        visible: treeRow.row === treeRow.treeView.keyRow && treeRow.treeView.activeFocus
        color: "transparent"
        radius: 3
        border.width: 2
        border.color: treeRow.palette.highlight
    }

    RowLayout {
        id: line

        anchors.fill: parent
        anchors.leftMargin: treeRow.depth * 20
        spacing: 6

        AbstractButton {
            id: chevron

            objectName: "treeRowChevron"
            visible: treeRow.isFolder && treeRow.hasChildren
            implicitWidth: 12
            implicitHeight: 12
            // The tree is one Tab stop; its Left and Right open and close.
            focusPolicy: Qt.NoFocus
            Accessible.onPressAction: if (enabled) clicked()
            Accessible.name: treeRow.expanded ? qsTr("Dölj innehållet i %1").arg(treeRow.name)
                                              : qsTr("Visa innehållet i %1").arg(treeRow.name)
            onClicked: treeRow.toggleExpansion()

            contentItem: Symbol {
                name: treeRow.expanded ? "chevron.down" : "chevron.right"
                color: Theme.tones[Theme.Neutral]
            }
        }

        Item {
            visible: !chevron.visible
            implicitWidth: 12
        }

        CheckMark {
            objectName: "treeRowCheck"
            checkState: treeRow.checkState
            name: treeRow.name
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
