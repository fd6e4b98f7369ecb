import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components

// The alert that explains why the service refused to start a backup or a
// restore ("Kan inte starta just nu" over the service's reason). It opens
// whenever `message` becomes non-empty; closing it in any way emits
// dismissed, and the host then clears the message.
Dialog {
    id: alert

    property string message

    signal dismissed

    title: Texts.keyed("runLock.alertTitle", "Kan inte starta just nu")
    modal: true
    anchors.centerIn: Overlay.overlay
    standardButtons: Dialog.Ok
    focus: true
    // Return (and Space) answer with "OK".
    onOpened: alert.standardButton(Dialog.Ok).forceActiveFocus()
    onMessageChanged: message.length > 0 ? open() : close()
    onClosed: dismissed()

    FocusReturn {
        popup: alert
    }

    ThemedLabel {
        objectName: "runLockMessage"
        text: alert.message
        wrapMode: Text.Wrap
        width: Math.min(implicitWidth, 360)
    }
}
