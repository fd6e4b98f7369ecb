import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// A hairline between the blocks of a page, across the row or column it
// stands in; `vertical` stands it upright between two columns.
Rectangle {
    property bool vertical: false

    color: Theme.separator
    implicitWidth: 1
    implicitHeight: 1
    Layout.fillWidth: !vertical
    Layout.fillHeight: vertical
}
