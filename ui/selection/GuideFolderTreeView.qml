pragma ComponentBehavior: Bound

import QtQuick
import se.quillborn.backup.components
import se.quillborn.backup.selection

// The local tree in the first-run guide's folder step: the home folder and
// the mounted volumes, ticked folder by folder; the guide counts the ticks
// and sends them through the picker (FolderPickerView).
FolderPickerView {
    id: root

    required property GuideFolderPicker guidePicker

    objectName: "guideFolderTree"
    picker: root.guidePicker.asFolderPicker

    Binding {
        target: root.guidePicker.tree
        property: "showHidden"
        value: root.showHidden
    }

    FolderTree {
        id: treeView

        objectName: "guideTree"
        anchors.fill: parent
        anchors.margins: 8
        model: root.guidePicker.tree

        delegate: TreeRow {
            required property bool isHidden

            dimmed: isHidden
            onToggleRequested: root.guidePicker.tree.toggle(treeView.modelIndex(Qt.point(0, row)))
            onFolderOpened: root.guidePicker.tree.listFolder(treeView.modelIndex(Qt.point(0, row)))
        }

        Connections {
            target: root.guidePicker.tree

            function onExpandRequested(index) {
                const cell = treeView.cellAtIndex(index);
                if (cell.y >= 0 && !treeView.isExpanded(cell.y)) {
                    treeView.expand(cell.y);
                }
            }
        }
    }
}
