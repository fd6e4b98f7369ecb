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

    contentItem: Symbol {
        name: mark.checkState === CheckState.Checked ? "checkmark.circle.fill"
            : mark.checkState === CheckState.Partial ? "minus.circle.fill" : "circle"
        color: Theme.toneColor(mark.checkState === CheckState.Checked ? Theme.Positive
                             : mark.checkState === CheckState.Partial ? Theme.Caution : Theme.Neutral)
    }
}
