import QtQuick
import QtQuick.Layouts

// Items made from a model, one under the other, each as wide as the column:
// what a Repeater straight in a ColumnLayout would give. Qt 6.4's layouts
// can read a delegate such a Repeater has already freed when the model
// changes while the layout arranges (a crash on a real display); a Column
// keeps the delegates out of the layout's engine.
//
//   ModelColumn { model: card.history; RowLayout { required property string title … } }
Column {
    id: column

    property alias model: repeater.model
    default property alias delegate: repeater.delegate

    // Empty, it takes no place (nor the layout's spacing around it).
    visible: repeater.count > 0
    Layout.fillWidth: true

    Repeater {
        id: repeater

        onItemAdded: (index, item) => item.width = Qt.binding(() => column.width)
    }
}
