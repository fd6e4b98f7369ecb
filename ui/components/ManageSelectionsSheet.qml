pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// The backed-up folders that are no longer backed up, paused or removed,
// one category at a time. A paused folder can be taken back or removed for
// good (through the removal sheet); a removed one the server still keeps can
// be taken back. Closes with "Stäng" (or Return). A host makes one each time:
//
//   const sheet = manageSheet.createObject(host, { context: c }) as ManageSelectionsSheet;
//   sheet.closed.connect(sheet.destroy);
//   sheet.open();
Dialog {
    id: sheet

    required property ScreenContext context
    readonly property ManageSelectionsViewModel viewModel: Sheets.manageSelections(sheet.context, sheet)

    objectName: "manageSelectionsSheet"
    modal: true
    width: 640
    height: 480
    padding: 0
    anchors.centerIn: Overlay.overlay
    closePolicy: Popup.CloseOnEscape
    focus: true
    onOpened: {
        sheet.viewModel.appear();
        closeButton.forceActiveFocus();  // Return closes the sheet
    }

    FocusReturn {
        popup: sheet
    }

    Component {
        id: removalSheet

        SelectionRemovalSheet {}
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16

            ThemedLabel {
                text: qsTr("Pausade och borttagna mappar")
                textStyle: Theme.Headline
                Layout.fillWidth: true
            }

            ThemedLabel {
                objectName: "manageCount"
                text: sheet.viewModel.countText
                textStyle: Theme.Caption
                tone: Theme.Neutral
            }
        }

        TabBar {
            objectName: "manageCategory"
            Accessible.name: qsTr("Mappar som visas")
            currentIndex: sheet.viewModel.category === ManageSelectionsViewModel.Paused ? 0 : 1
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            onCurrentIndexChanged: sheet.viewModel.category = currentIndex === 0 ? ManageSelectionsViewModel.Paused
                                                                                : ManageSelectionsViewModel.Removed

            TabButton {
                objectName: "manageCategoryPaused"
                Accessible.onPressAction: checked = true
                text: sheet.viewModel.pausedSegmentText
            }

            TabButton {
                objectName: "manageCategoryRemoved"
                Accessible.onPressAction: checked = true
                text: sheet.viewModel.removedSegmentText
            }
        }

        Rectangle {
            color: Theme.separator
            Layout.fillWidth: true
            Layout.preferredHeight: 1
        }

        ListView {
            id: list

            objectName: "manageRows"
            model: sheet.viewModel.rows
            clip: true
            topMargin: 4
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}

            ThemedLabel {
                objectName: "manageEmpty"
                visible: list.count === 0
                text: sheet.viewModel.emptyText
                textStyle: Theme.Callout
                tone: Theme.Muted
                horizontalAlignment: Text.AlignHCenter
                width: list.width
                topPadding: 40
                bottomPadding: 40
            }

            delegate: ColumnLayout {
                id: row

                required property string localPath
                required property string serverRootName
                required property bool isPaused
                required property string statusText
                required property bool isReachable

                width: ListView.view.width
                spacing: 0

                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8

                    Symbol {
                        name: row.isPaused ? "pause.circle.fill" : "trash.circle.fill"
                        color: Theme.tones[row.isPaused ? Theme.Caution : Theme.Critical]
                        Layout.preferredWidth: Theme.pixelSize(Theme.Title3)
                        Layout.preferredHeight: Theme.pixelSize(Theme.Title3)
                        Layout.alignment: Qt.AlignTop
                    }

                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop

                        // Selectable, so the path can be copied.
                        TextEdit {
                            objectName: "manageRowPath"
                            text: row.localPath
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            font: Theme.font(Theme.Callout, true)
                            color: Theme.text
                            clip: true
                            Layout.fillWidth: true
                            Layout.maximumHeight: 2 * (font.pixelSize + 4)
                        }

                        ThemedLabel {
                            text: row.statusText
                            textStyle: Theme.Caption
                            tone: Theme.Neutral
                            Layout.fillWidth: true
                        }

                        RowLayout {
                            objectName: "manageRowReachable"
                            visible: row.isPaused && row.isReachable
                            spacing: 4

                            Symbol {
                                name: "externaldrive.badge.checkmark"
                                color: Theme.tones[Theme.Positive]
                                Layout.preferredWidth: 11
                                Layout.preferredHeight: 11
                            }

                            ThemedLabel {
                                text: qsTr("Volymen är ansluten igen")
                                textStyle: Theme.Caption2
                                tone: Theme.Positive
                            }
                        }
                    }

                    ColumnLayout {
                        spacing: 6
                        Layout.alignment: Qt.AlignTop | Qt.AlignRight

                        ActionButton {
                            objectName: "manageRowResume"
                            text: row.isPaused ? qsTr("Återaktivera") : qsTr("Återställ")
                            font: Theme.font(Theme.Caption)
                            Layout.alignment: Qt.AlignRight
                            onClicked: sheet.viewModel.resume(row.localPath)
                        }

                        ActionButton {
                            objectName: "manageRowRemove"
                            visible: row.isPaused
                            role: ActionButton.Destructive
                            text: qsTr("Ta bort permanent…")
                            font: Theme.font(Theme.Caption)
                            Layout.alignment: Qt.AlignRight
                            onClicked: {
                                const removal = removalSheet.createObject(sheet.contentItem, {
                                    context: sheet.context,
                                    localPath: row.localPath,
                                    serverRootName: row.serverRootName
                                }) as SelectionRemovalSheet;
                                removal.closed.connect(removal.destroy);
                                removal.open();
                            }
                        }
                    }
                }

                Rectangle {
                    color: Theme.separator
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                }
            }
        }

        Rectangle {
            color: Theme.separator
            Layout.fillWidth: true
            Layout.preferredHeight: 1
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16

            Item {
                Layout.fillWidth: true
            }

            ActionButton {
                id: closeButton

                objectName: "manageClose"
                role: ActionButton.Primary
                text: qsTr("Stäng")
                onClicked: sheet.close()
                Keys.onReturnPressed: sheet.close()
            }
        }
    }
}
