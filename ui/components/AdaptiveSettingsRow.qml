import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// Two columns of a settings block: side by side, each over half the width,
// with a hairline between them, once the row is at least `sideBySideWidth`
// wide; one above the other below that. The choice is made again at every
// width, both ways, with no hysteresis. The columns are made once and only
// move, so a picker keeps its state when the window crosses the width.
//
//   AdaptiveSettingsRow {
//       leading: ColumnLayout { ... }
//       trailing: ColumnLayout { ... }
//   }
GridLayout {
    id: row

    property Component leading
    property Component trailing
    property int sideBySideWidth: 680
    readonly property bool sideBySide: row.width >= row.sideBySideWidth

    columns: row.sideBySide ? 3 : 1
    columnSpacing: 24
    rowSpacing: 16

    Loader {
        objectName: "leadingColumn"
        sourceComponent: row.leading
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        // Equal shares side by side; stacked, each column at its own width.
        Layout.preferredWidth: row.sideBySide ? 1 : -1
    }

    Divider {
        objectName: "columnDivider"
        vertical: row.sideBySide
    }

    Loader {
        objectName: "trailingColumn"
        sourceComponent: row.trailing
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        Layout.preferredWidth: row.sideBySide ? 1 : -1
    }
}
