import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// A setting that is on or off: its title and an optional caption, with the
// switch at the trailing edge. The switch shows `checked` as the model holds
// it; a press only asks for the change (toggled), so when the model refuses
// or puts the value back, the switch follows the model, not the press.
RowLayout {
    id: row

    property string title
    property string caption
    property bool checked: false

    signal toggled(bool checked)

    spacing: Theme.spacing

    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true

        ThemedLabel {
            objectName: "switchTitle"
            visible: row.title.length > 0
            text: row.title
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        ThemedLabel {
            objectName: "switchCaption"
            visible: row.caption.length > 0
            text: row.caption
            textStyle: Theme.Caption
            tone: Theme.Neutral
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    Switch {
        id: control

        objectName: "switchControl"
        checked: row.checked
        Accessible.name: row.title
        Layout.alignment: Qt.AlignTop
        // A click, a key or a screen reader's toggle: each changes the state.
        onCheckedChanged: {
            if (control.checked === row.checked)
                return;
            const asked = control.checked;
            control.checked = Qt.binding(() => row.checked);
            row.toggled(asked);
        }
    }
}
