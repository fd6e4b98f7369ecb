import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.settings

// "Avregistrera dator": opens the confirmation sheet; after a failed attempt
// a red note stays under it until the next confirmation.
ColumnLayout {
    id: unregister

    required property AccountSettingsViewModel viewModel

    spacing: 6

    ActionButton {
        objectName: "unregisterButton"
        text: qsTr("Avregistrera dator")
        role: ActionButton.Destructive
        onClicked: sheet.open()
    }

    ThemedLabel {
        objectName: "unregisterFailedNote"
        visible: unregister.viewModel.unregisterFailed
        text: qsTr("Avregistreringen misslyckades. Kontrollera anslutningen och försök igen.")
        textStyle: Theme.Caption
        tone: Theme.Critical
        wrapMode: Text.Wrap
        Layout.maximumWidth: 320
    }

    UnregisterSheet {
        id: sheet

        viewModel: unregister.viewModel
    }
}
