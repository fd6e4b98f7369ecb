import QtQuick
import QtQuick.Controls

// A folder tree of TreeRows (the local folders, the server's files), as one
// Tab stop: Up and Down move among the rows, Right opens a folder and Left
// closes it, Space ticks the row, Home and End go to the ends. The row that
// keys act on shows a focus ring while the tree has the focus; a click on a
// row makes it that row. The rows' own signals carry what a key does, so a
// host wires a tree once:
//
//   FolderTree { model: m; delegate: TreeRow { onToggleRequested: ... } }
TreeView {
    id: tree

    // The row the keys act on.
    property int keyRow: 0

    // Makes `row` the current row and scrolls it into view; none past the ends.
    function moveTo(row: int) {
        if (row < 0 || row >= tree.rows)
            return;
        tree.keyRow = row;
        tree.positionViewAtRow(row, TableView.Contain);
    }

    // The keys ask the row they act on (`row`, none when it is not on
    // screen) to open, close or tick itself. That TreeRow answers: it knows
    // what it shows, and the tree does not name its type (TreeRow names this
    // one, and Qt 6.4 cannot load two files that name each other).
    signal currentOpenRequested(row: Item, open: bool)
    signal currentTickRequested(row: Item)

    // The row the keys act on, when it is on screen.
    function currentItem(): Item {
        return tree.itemAtCell(Qt.point(0, tree.keyRow));
    }

    clip: true
    activeFocusOnTab: true
    boundsBehavior: Flickable.StopAtBounds
    columnWidthProvider: () => tree.width
    onWidthChanged: tree.forceLayout()
    onRowsChanged: tree.keyRow = Math.max(0, Math.min(tree.keyRow, tree.rows - 1))
    ScrollBar.vertical: ScrollBar {}
    Accessible.role: Accessible.Tree
    Accessible.name: qsTr("Mappar")

    Keys.onUpPressed: tree.moveTo(tree.keyRow - 1)
    Keys.onDownPressed: tree.moveTo(tree.keyRow + 1)
    Keys.onRightPressed: tree.currentOpenRequested(tree.currentItem(), true)
    Keys.onLeftPressed: tree.currentOpenRequested(tree.currentItem(), false)
    Keys.onSpacePressed: tree.currentTickRequested(tree.currentItem())
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
            tree.moveTo(event.key === Qt.Key_Home ? 0 : tree.rows - 1);
            event.accepted = true;
        }
    }
}
