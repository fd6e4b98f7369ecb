import QtQuick
import QtQuick.Layouts

// Items made from a model side by side, sharing the row's width equally:
// what a Repeater straight in a RowLayout with fillWidth delegates would
// give, without handing the delegates to the layout's engine (see
// ModelColumn).
Row {
    id: row

    property alias model: repeater.model
    default property alias delegate: repeater.delegate

    // Empty, it takes no place (nor the layout's spacing around it).
    visible: repeater.count > 0
    Layout.fillWidth: true

    Repeater {
        id: repeater

        onItemAdded: (index, item) => item.width = Qt.binding(
                         () => (row.width - row.spacing * Math.max(repeater.count - 1, 0)) / Math.max(repeater.count, 1))
    }
}
