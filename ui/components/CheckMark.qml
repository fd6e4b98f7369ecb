import QtQuick
import se.quillborn.backup.components

// A tree row's check mark; a click asks the model to toggle the node, which
// then reports the node's new state. The tree's Space and a screen reader's
// toggle or press ask the same. It is no Tab stop of its own (the tree is
// one), and a check box for a screen reader, named after its row: a plain
// item, because Qt's controls replace the role they are given with their
// own.
Item {
    id: mark

    property int checkState: CheckState.Unchecked
    // What it ticks (the row's name), for a screen reader.
    property string name

    signal clicked

    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.CheckBox
    Accessible.name: mark.name
    Accessible.checkable: true
    Accessible.checkStateMixed: checkState === CheckState.Partial
    Accessible.checked: checkState === CheckState.Checked
    Accessible.onToggleAction: mark.clicked()
    Accessible.onPressAction: mark.clicked()

    Symbol {
        anchors.fill: parent
        name: mark.checkState === CheckState.Checked ? "checkmark.circle.fill"
            : mark.checkState === CheckState.Partial ? "minus.circle.fill" : "circle"
        color: Theme.toneColor(mark.checkState === CheckState.Checked ? Theme.Positive
                             : mark.checkState === CheckState.Partial ? Theme.Caution : Theme.Neutral)
    }

    MouseArea {
        anchors.fill: parent
        onClicked: mark.clicked()
    }
}
