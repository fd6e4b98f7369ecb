import QtQuick
import se.quillborn.backup.selection

// The first-run guide's folder tree as the program makes it: a tree of its
// own over the home folder and the mounted volumes, made anew at every
// visit of the folder step.
//
//   GuideFolderTree { manager: appViewModel.manager }
GuideFolderTreeView {
    id: root

    // The application's DaemonManager.
    required property QtObject manager

    guidePicker: SelectionScreens.guideFolders(root.manager, root)
}
