import QtQuick
import se.quillborn.backup.components

// The root of a folder tree that another screen hosts: the folder module's
// tree view derives from it and fills `picker`; the host reads the picker
// and decides whether hidden entries show.
Item {
    property FolderPicker picker
    property bool showHidden: false
}
