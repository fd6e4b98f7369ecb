import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// Two columns of a settings block: side by side, each over half the width,
// with a hairline between them, once the row is at least `sideBySideWidth`
// wide; one above the other below that. The choice is made again at every
// width, both ways, with no hysteresis. The columns are made once and only
// move, so a picker keeps its state when the window crosses the width.
//
// The columns are items, not components: a column declared in a screen's
// file stays in that file's scope and may use its ids (a view model); the
// linter refuses such a use across a component's boundary.
//
//   AdaptiveSettingsRow {
//       leading: ColumnLayout { ... }
//       trailing: ColumnLayout { ... }
//   }
GridLayout {
    id: row

    property Item leading
    property Item trailing
    property int sideBySideWidth: 680
    readonly property bool sideBySide: row.width >= row.sideBySideWidth

    columns: row.sideBySide ? 3 : 1
    columnSpacing: 24
    rowSpacing: 16

    // Each column is held in a slot the layout sizes; the column follows
    // its slot's size.
    Item {
        id: leadingSlot

        objectName: "leadingColumn"
        children: row.leading ? [row.leading] : []
        implicitWidth: row.leading ? row.leading.implicitWidth : 0
        implicitHeight: row.leading ? row.leading.implicitHeight : 0
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        // Equal shares side by side.
        Layout.preferredWidth: row.sideBySide ? 1 : -1

        Binding {
            target: row.leading
            property: "width"
            value: leadingSlot.width
        }
    }

    Divider {
        objectName: "adaptiveDivider"
        vertical: row.sideBySide
    }

    Item {
        id: trailingSlot

        objectName: "trailingColumn"
        children: row.trailing ? [row.trailing] : []
        implicitWidth: row.trailing ? row.trailing.implicitWidth : 0
        implicitHeight: row.trailing ? row.trailing.implicitHeight : 0
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        Layout.preferredWidth: row.sideBySide ? 1 : -1

        Binding {
            target: row.trailing
            property: "width"
            value: trailingSlot.width
        }
    }
}
