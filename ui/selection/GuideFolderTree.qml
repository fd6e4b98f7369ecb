import QtQuick
import se.quillborn.backup.selection
import se.quillborn.backup.components

// The first-run guide's folder tree as the program makes it: a tree of its
// own over the home folder and the mounted volumes, made anew at every
// visit of the folder step.
//
//   GuideFolderTree { context: appViewModel.context }
GuideFolderTreeView {
    id: root

    // What the guide's tree is made from.
    required property ScreenContext context

    guidePicker: SelectionScreens.guideFolders(root.context, root)
}
