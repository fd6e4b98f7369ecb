import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components

// Asks the user whether the application may read the photo folder, while a
// request waits for the answer. Closing it in any other way (Escape) decides
// nothing: the request asks again next time.
Dialog {
    id: dialog

    required property PhotoAccessRequest request

    objectName: "photoAccessDialog"
    title: qsTr("Quillborn Backup vill komma åt dina bilder")
    modal: true
    // Left to itself the dialog grows far wider than its wrapped text.
    width: 440
    anchors.centerIn: Overlay.overlay
    closePolicy: Popup.CloseOnEscape
    focus: true
    // Return answers with the default button, "Tillåt".
    onOpened: allowButton.forceActiveFocus()

    ThemedLabel {
        width: dialog.availableWidth
        text: qsTr("Bildmappen läses för att säkerhetskopiera ditt bildbibliotek. Du kan ändra det senare i inställningarna.")
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        ActionButton {
            objectName: "photoAccessRefuse"
            Accessible.onPressAction: if (enabled) clicked()
            text: qsTr("Tillåt inte")
            onClicked: dialog.request.answer(false)
        }
        ActionButton {
            id: allowButton

            objectName: "photoAccessAllow"
            Accessible.onPressAction: if (enabled) clicked()
            text: qsTr("Tillåt")
            role: ActionButton.Primary
            onClicked: dialog.request.answer(true)
        }
    }

    FocusReturn {
        popup: dialog
    }

    Component.onCompleted: {
        if (dialog.request.asking)
            dialog.open();
    }

    Connections {
        target: dialog.request

        function onAskingChanged() {
            if (dialog.request.asking)
                dialog.open();
            else
                dialog.close();
        }
    }

    onAccepted: dialog.request.answer(true)
    onClosed: {
        if (dialog.request.asking)
            dialog.request.dismiss();
    }
}
