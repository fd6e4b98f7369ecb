import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components

// A tree row's check mark; pressing it (or Space while it has focus) asks the
// model to toggle the node, which then reports the node's new state.
AbstractButton {
    id: mark

    property int checkState: CheckState.Unchecked

    implicitWidth: 16
    implicitHeight: 16
    padding: 0
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.CheckBox
    Accessible.checkStateMixed: checkState === CheckState.Partial
    Accessible.checked: checkState === CheckState.Checked

    // A square box, as check boxes are drawn on this desktop (a circle is
    // one-of-many): filled with the accent and ticked when checked, a bar
    // when partly checked, an empty frame otherwise.
    contentItem: Rectangle {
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
}
