import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// An alert with a title, a message shown as it came (a refusal worded by the
// service) and one "OK". The host opens it; however it closes, `dismissed`
// follows, so the host can clear what it showed.
Dialog {
    id: alert

    property string heading
    property string message

    signal dismissed

    modal: true
    width: 380
    padding: 20
    anchors.centerIn: Overlay.overlay
    closePolicy: Popup.CloseOnEscape
    onClosed: alert.dismissed()

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        ThemedLabel {
            objectName: "alertTitle"
            text: alert.heading
            textStyle: Theme.Headline
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        ThemedLabel {
            objectName: "alertMessage"
            text: alert.message
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        ActionButton {
            objectName: "alertOk"
            role: ActionButton.Primary
            text: qsTr("OK")
            Layout.alignment: Qt.AlignRight
            onClicked: alert.close()
        }
    }
}
