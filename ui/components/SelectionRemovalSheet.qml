import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// Asks whether one backed-up folder is to be removed for good: names the
// folder, tells how much of it the server holds and what the server will do
// with it under the retention setting. "Behåll" (or Escape) closes it and
// changes nothing; the confirming button removes the folder and closes the
// sheet once the service took it. A host makes one per question:
//
//   const sheet = removalSheet.createObject(host, { context: c, localPath: p, serverRootName: n })
//       as SelectionRemovalSheet;
//   sheet.closed.connect(sheet.destroy);
//   sheet.open();
Dialog {
    id: sheet

    required property ScreenContext context
    required property string localPath
    // The server's name for the folder, as its selection record says.
    property string serverRootName
    readonly property SelectionRemovalViewModel viewModel: Sheets.selectionRemoval(sheet.context, sheet.localPath,
                                                                                   sheet.serverRootName, sheet)

    objectName: "selectionRemovalSheet"
    modal: true
    width: 460
    padding: 24
    anchors.centerIn: Overlay.overlay
    closePolicy: Popup.CloseOnEscape
    focus: true
    onOpened: sheet.viewModel.loadCount()

    FocusReturn {
        popup: sheet
    }

    Connections {
        target: sheet.viewModel

        function onRemoved() {
            sheet.close();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        ThemedLabel {
            text: qsTr("Ta bort backup-mappen permanent?")
            textStyle: Theme.Title2
            semibold: true
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true

            RowLayout {
                spacing: 6
                Layout.fillWidth: true

                Symbol {
                    name: "folder"
                    color: Theme.tones[Theme.Primary]
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 14
                }

                ThemedLabel {
                    objectName: "removalPath"
                    text: sheet.viewModel.localPath
                    textStyle: Theme.Callout
                    monospaced: true
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
            }

            ThemedLabel {
                objectName: "removalServerName"
                visible: text.length > 0
                text: sheet.viewModel.serverNameText
                textStyle: Theme.Caption
                tone: Theme.Neutral
                elide: Text.ElideRight
                Layout.fillWidth: true
            }

            RowLayout {
                spacing: 6
                Layout.fillWidth: true

                BusyIndicator {
                    visible: sheet.viewModel.count === SelectionRemovalViewModel.Counting
                    running: visible
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 14
                }

                ThemedLabel {
                    objectName: "removalCount"
                    readonly property bool counted: sheet.viewModel.count === SelectionRemovalViewModel.Counted

                    text: counted ? sheet.viewModel.countText
                        : sheet.viewModel.count === SelectionRemovalViewModel.Counting ? qsTr("Räknar filer…")
                        : qsTr("Antal filer kunde inte räknas just nu.")
                    textStyle: Theme.Callout
                    tone: counted ? Theme.Primary : Theme.Neutral
                    semibold: counted
                    Layout.fillWidth: true
                }
            }
        }

        ThemedLabel {
            objectName: "removalRetention"
            text: sheet.viewModel.retentionNotice
            textStyle: Theme.Callout
            tone: Theme.Neutral
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        RowLayout {
            objectName: "removalFailure"
            visible: sheet.viewModel.removalFailed
            spacing: 6
            Layout.fillWidth: true

            Symbol {
                name: "exclamationmark.triangle.fill"
                color: Theme.tones[Theme.Critical]
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
            }

            ThemedLabel {
                text: qsTr("Det gick inte att ta bort mappen. Kontrollera anslutningen och försök igen.")
                textStyle: Theme.Callout
                tone: Theme.Critical
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        RowLayout {
            spacing: Theme.spacing
            Layout.fillWidth: true

            Item {
                Layout.fillWidth: true
            }

            ActionButton {
                objectName: "removalKeep"
                text: qsTr("Behåll")
                onClicked: sheet.close()
            }

            ActionButton {
                objectName: "removalConfirm"
                role: ActionButton.Destructive
                text: sheet.viewModel.confirmTitle
                enabled: !sheet.viewModel.isRemoving
                onClicked: sheet.viewModel.confirm()
            }
        }
    }
}
