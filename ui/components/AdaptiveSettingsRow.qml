import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// The two columns of a settings block (schedule | deleted files, bandwidth |
// parallel transfers): side by side, each on half the width and split by a
// vertical line, when the row is at least 680 wide; otherwise one above the
// other, split by a horizontal line. The choice is made again at every
// layout. The columns are given as components:
//
//   AdaptiveSettingsRow {
//       leading: ColumnLayout { ... }
//       trailing: ColumnLayout { ... }
//   }
Item {
    id: row

    property Component leading
    property Component trailing
    // The width from which the columns stand side by side.
    readonly property int sideBySideWidth: 680
    readonly property bool sideBySide: width >= sideBySideWidth
    readonly property int columnGap: 24
    readonly property int rowGap: 16

    implicitWidth: sideBySideWidth
    implicitHeight: grid.implicitHeight

    GridLayout {
        id: grid

        width: row.width
        columns: row.sideBySide ? 2 : 1
        // Room for the dividing line in the middle of the gap.
        columnSpacing: 2 * row.columnGap + 1
        rowSpacing: 2 * row.rowGap + 1

        Loader {
            id: leadingColumn

            objectName: "leadingColumn"
            sourceComponent: row.leading
            Layout.fillWidth: true
            Layout.preferredWidth: row.sideBySide ? 1 : -1
            Layout.alignment: Qt.AlignTop
        }

        Loader {
            objectName: "trailingColumn"
            sourceComponent: row.trailing
            Layout.fillWidth: true
            Layout.preferredWidth: row.sideBySide ? 1 : -1
            Layout.alignment: Qt.AlignTop
        }
    }

    Rectangle {
        objectName: "adaptiveDivider"
        color: Theme.separator
        x: row.sideBySide ? leadingColumn.x + leadingColumn.width + row.columnGap : 0
        y: row.sideBySide ? 0 : leadingColumn.y + leadingColumn.height + row.rowGap
        width: row.sideBySide ? 1 : row.width
        height: row.sideBySide ? grid.height : 1
    }
}
