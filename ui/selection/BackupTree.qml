pragma ComponentBehavior: Bound

import QtQuick
import se.quillborn.backup.components
import se.quillborn.backup.selection

// The framed box of the local tree: the home folder and the mounted volumes,
// opened folder by folder (a folder is listed when first opened), with the
// re-authorization banner over its top while folders cannot be reached.
Rectangle {
    id: box

    required property ScreenContext context
    required property BackupTabViewModel viewModel

    color: Theme.faded(Theme.fillColor, 0.2)
    radius: Theme.smallRadius
    clip: true

    FolderTree {
        id: treeView

        objectName: "backupTree"
        anchors.fill: parent
        anchors.margins: 8
        model: box.viewModel.tree

        delegate: TreeRow {
            required property bool isHidden

            dimmed: isHidden
            onToggleRequested: box.viewModel.tree.toggle(treeView.modelIndex(Qt.point(0, row)))
            onFolderOpened: box.viewModel.tree.listFolder(treeView.modelIndex(Qt.point(0, row)))
        }

        Connections {
            target: box.viewModel.tree

            function onExpandRequested(index) {
                const cell = treeView.cellAtIndex(index);
                if (cell.y >= 0 && !treeView.isExpanded(cell.y)) {
                    treeView.expand(cell.y);
                }
            }
        }
    }

    ReauthorizationBanner {
        context: box.context
        viewModel: box.viewModel.reauthorization
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
    }
}
