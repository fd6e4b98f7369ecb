import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.settings

// The confirmation before this computer's backup is deleted from the server:
// the final button waits for the typed word. Escape cancels; Return confirms
// once the word is right. The field is empty each time the sheet opens.
Dialog {
    id: sheet

    required property AccountSettingsViewModel viewModel

    function confirm() {
        sheet.close();
        sheet.viewModel.unregister();
    }

    objectName: "unregisterSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    padding: 30
    modal: true
    closePolicy: Popup.CloseOnEscape
    focus: true
    onAboutToShow: {
        confirmField.text = "";
        confirmField.forceActiveFocus();
    }

    FocusReturn {
        popup: sheet
    }

    // The sheet's one child: the popup takes its size from it.
    ColumnLayout {
        anchors.fill: parent
        spacing: 20

        Symbol {
            name: "exclamationmark.triangle.fill"
            color: Theme.tones[Theme.Attention]
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            Layout.alignment: Qt.AlignHCenter
        }

        ThemedLabel {
            text: qsTr("Avregistrera den här datorn?")
            textStyle: Theme.Title2
            semibold: true
            Layout.alignment: Qt.AlignHCenter
        }

        // Fixed, translated texts whose marked passage is bold.
        ThemedLabel {
            objectName: "unregisterWarning"
            text: sheet.viewModel.unregisterWarning
            textFormat: Text.StyledText
            textStyle: Theme.Callout
            tone: Theme.Neutral
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.maximumWidth: 350
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignHCenter
        }

        ColumnLayout {
            spacing: 4

            ThemedLabel {
                text: sheet.viewModel.unregisterPrompt
                textFormat: Text.StyledText
                textStyle: Theme.Callout
            }

            TextField {
                id: confirmField

                objectName: "unregisterConfirmField"
                // Named by the prompt above it, without its bold markup.
                Accessible.name: sheet.viewModel.unregisterPrompt.replace(/<[^>]*>/g, "")
                Layout.preferredWidth: 200
                onAccepted: {
                    if (confirmButton.enabled)
                        sheet.confirm();
                }
            }
        }

        RowLayout {
            spacing: 12
            Layout.alignment: Qt.AlignHCenter

            ActionButton {
                objectName: "unregisterCancelButton"
                text: qsTr("Avbryt")
                onClicked: sheet.close()
            }

            ActionButton {
                id: confirmButton

                objectName: "unregisterConfirmButton"
                text: qsTr("Avregistrera")
                role: ActionButton.Destructive
                enabled: sheet.viewModel.acceptsConfirmation(confirmField.text)
                onClicked: sheet.confirm()
            }
        }
    }
}
