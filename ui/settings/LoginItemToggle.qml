import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.settings

// "Öppna vid inloggning": the box shows whether the program starts with the
// session, and the desktop's reason in red when a change did not go through.
ColumnLayout {
    id: toggle

    required property LoginItemViewModel viewModel

    spacing: 4

    CheckBox {
        id: box

        objectName: "loginItemCheckBox"
        text: qsTr("Öppna vid inloggning")
        checked: toggle.viewModel.checked
        hoverEnabled: true
        ToolTip.visible: box.hovered
        ToolTip.delay: 500
        ToolTip.text: qsTr("Startar appen i menyraden när du loggar in, så att schemalagda säkerhetskopieringar körs utan att du öppnar den.")
        // The box shows what is in force: a press asks, the item answers.
        onCheckedChanged: {
            if (box.checked === toggle.viewModel.checked)
                return;
            const asked = box.checked;
            box.checked = Qt.binding(() => toggle.viewModel.checked);
            toggle.viewModel.setEnabled(asked);
        }
    }

    ThemedLabel {
        objectName: "loginItemError"
        visible: toggle.viewModel.errorLine.length > 0
        text: toggle.viewModel.errorLine
        textStyle: Theme.Caption
        tone: Theme.Critical
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
