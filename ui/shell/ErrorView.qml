import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// The service reported a sign-in error: its text, which the user can select
// and copy, and a way to start over.
Item {
    id: view

    required property string message

    signal retry

    objectName: "errorView"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 640)
        spacing: 16

        Symbol {
            name: "exclamationmark.triangle"
            color: Theme.tones[Theme.Critical]
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignHCenter
        }

        ThemedLabel {
            text: qsTr("Något gick fel")
            textStyle: Theme.Title2
            semibold: true
            Layout.alignment: Qt.AlignHCenter
        }

        TextEdit {
            objectName: "errorMessage"
            text: view.message
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            horizontalAlignment: TextEdit.AlignHCenter
            font: Theme.font(Theme.Callout, true)
            color: Theme.tones[Theme.Neutral]
            Layout.fillWidth: true
        }

        ActionButton {
            objectName: "retryButton"
            Accessible.onPressAction: if (enabled) clicked()
            text: qsTr("Försök igen")
            role: ActionButton.Primary
            Layout.alignment: Qt.AlignHCenter
            onClicked: view.retry()
        }
    }
}
