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

    // A square box, as check boxes are drawn on this desktop (a circle is
    // one-of-many): filled with the accent and ticked when checked, a bar
    // when partly checked, an empty frame otherwise.
    Rectangle {
        anchors.fill: parent
        radius: 3
        color: mark.checkState === CheckState.Unchecked ? Theme.cardBackground : Theme.tones[Theme.Accent]
        border.width: mark.checkState === CheckState.Unchecked ? 1 : 0
        border.color: Theme.tones[Theme.Neutral]

        Text {
            anchors.centerIn: parent
            visible: mark.checkState !== CheckState.Unchecked
            text: mark.checkState === CheckState.Checked ? "\u2713" : "\u2212"
            color: Theme.onAccent
            font.family: "DejaVu Sans"
            font.bold: true
            font.pixelSize: Math.round(mark.height * 0.8)
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: mark.clicked()
    }
}
