pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.restore

// The Restore tab. In files mode: a backup client chosen in the picker, its
// files on the server as a tree with check marks, the destination folder,
// and the restore's start, pause, cancel, progress and result. In Photos
// mode: the Photos restore section, placed by the window (it belongs to the
// Photos screens). Each time the tab comes on screen the client list is
// asked for again.
Item {
    id: view

    // One side of the "Filer | Bilder" switch: the chosen side filled with
    // the accent, so which one is chosen shows at a glance.
    component ModeButton: TabButton {
        id: mode

        width: implicitWidth
        horizontalPadding: 14
        palette.buttonText: mode.checked ? Theme.onAccent : Theme.tones[Theme.Primary]
        palette.windowText: mode.checked ? Theme.onAccent : Theme.tones[Theme.Primary]
        background: Rectangle {
            implicitHeight: 28
            radius: 6
            color: mode.checked ? Theme.tones[Theme.Accent] : Theme.faded(Theme.fillColor, 0.3)
        }
    }

    required property RestoreTabViewModel viewModel
    property Component photosRestoreSection: null

    objectName: "restoreView"
    implicitWidth: 760
    implicitHeight: 600
    onVisibleChanged: {
        if (view.visible) {
            view.viewModel.appear();
        }
    }
    Component.onCompleted: {
        if (view.visible) {
            view.viewModel.appear();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 0

        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            Layout.bottomMargin: 8

            ThemedLabel {
                text: qsTr("Återställning")
                textStyle: Theme.Headline
            }

            TabBar {
                objectName: "restoreMode"
                Accessible.name: qsTr("Vad som återställs")
                currentIndex: view.viewModel.mode === RestoreTabViewModel.Files ? 0 : 1
                onCurrentIndexChanged: view.viewModel.mode = currentIndex === 0 ? RestoreTabViewModel.Files
                                                                                : RestoreTabViewModel.Photos

                ModeButton {
                    objectName: "restoreModeFiles"
                    Accessible.onPressAction: checked = true
                    text: qsTr("Filer")
                }

                ModeButton {
                    objectName: "restoreModePhotos"
                    Accessible.onPressAction: checked = true
                    text: qsTr("Bilder")
                }
            }

            Item {
                Layout.fillWidth: true
            }

            ComboBox {
                objectName: "clientPicker"
                visible: view.viewModel.mode === RestoreTabViewModel.Files
                model: view.viewModel.clientNames
                currentIndex: view.viewModel.clientIndex
                Accessible.name: qsTr("Backup")
                Layout.preferredWidth: 200
                onActivated: index => view.viewModel.chooseClient(index)
            }
        }

        Loader {
            objectName: "photosRestoreSlot"
            active: view.viewModel.mode === RestoreTabViewModel.Photos && view.photosRestoreSection !== null
            visible: view.viewModel.mode === RestoreTabViewModel.Photos
            sourceComponent: view.photosRestoreSection
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        Item {
            objectName: "restoreTreeArea"
            visible: view.viewModel.mode === RestoreTabViewModel.Files
            Layout.fillWidth: true
            Layout.fillHeight: true

            RowLayout {
                objectName: "treeLoading"
                anchors.centerIn: parent
                visible: view.viewModel.treeArea === RestoreTabViewModel.Loading
                spacing: 8

                BusyIndicator {
                    running: parent.visible
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }

                ThemedLabel {
                    text: qsTr("Hämtar filträd…")
                    tone: Theme.Neutral
                }
            }

            Rectangle {
                anchors.fill: parent
                visible: view.viewModel.treeArea === RestoreTabViewModel.Tree
                color: Theme.faded(Theme.fillColor, 0.2)
                radius: Theme.smallRadius
                clip: true

                FolderTree {
                    id: treeView

                    objectName: "serverTree"
                    anchors.fill: parent
                    anchors.margins: 8
                    model: view.viewModel.tree

                    delegate: TreeRow {
                        onToggleRequested: view.viewModel.tree.toggle(treeView.modelIndex(Qt.point(0, row)))
                    }
                }
            }

            ColumnLayout {
                objectName: "treePlaceholder"
                anchors.centerIn: parent
                visible: view.viewModel.treeArea === RestoreTabViewModel.NoFiles
                         || view.viewModel.treeArea === RestoreTabViewModel.ChooseClient
                spacing: 8

                Symbol {
                    name: view.viewModel.treeArea === RestoreTabViewModel.NoFiles ? "externaldrive.badge.questionmark"
                                                                                  : "arrow.down.doc"
                    color: Theme.tones[Theme.Muted]
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    Layout.alignment: Qt.AlignHCenter
                }

                ThemedLabel {
                    objectName: "treePlaceholderText"
                    text: view.viewModel.treeArea === RestoreTabViewModel.NoFiles
                          ? qsTr("Inga filer hittade") : qsTr("Välj en backup ovan för att se dess filer")
                    textStyle: Theme.Callout
                    tone: Theme.Neutral
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }

        ColumnLayout {
            visible: view.viewModel.mode === RestoreTabViewModel.Files
            spacing: 10
            Layout.fillWidth: true

            Rectangle {
                color: Theme.separator
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                Layout.topMargin: 8
            }

            RowLayout {
                objectName: "restoreActionRow"
                spacing: Theme.spacing
                Layout.fillWidth: true

                Symbol {
                    visible: view.viewModel.showsSelection
                    name: "checkmark.circle.fill"
                    color: Theme.tones[view.viewModel.hasSelection ? Theme.Positive : Theme.Neutral]
                    Layout.preferredWidth: 15
                    Layout.preferredHeight: 15
                }

                ThemedLabel {
                    objectName: "selectedCount"
                    visible: view.viewModel.showsSelection
                    text: view.viewModel.selectedText
                    textStyle: Theme.Callout
                    tone: Theme.Neutral
                }

                ActionButton {
                    objectName: "selectAll"
                    visible: view.viewModel.showsSelection
                    role: ActionButton.Link
                    Layout.preferredWidth: implicitContentWidth + leftPadding + rightPadding
                    text: qsTr("Alla")
                    font: Theme.font(Theme.Caption)
                    onClicked: view.viewModel.selectAll()
                }

                ActionButton {
                    objectName: "selectNone"
                    visible: view.viewModel.showsSelection
                    role: ActionButton.Link
                    Layout.preferredWidth: implicitContentWidth + leftPadding + rightPadding
                    text: qsTr("Inga")
                    font: Theme.font(Theme.Caption)
                    onClicked: view.viewModel.selectNone()
                }

                Item {
                    Layout.fillWidth: true
                }

                ActionButton {
                    objectName: "chooseDestination"
                    enabled: !view.viewModel.isRunning
                    text: qsTr("Välj målmapp…")
                    onClicked: destinationChooser.open()
                }

                // The chosen folder, marked as one so it reads as the
                // destination rather than a stray word between the buttons.
                RowLayout {
                    visible: view.viewModel.destinationName.length > 0
                    spacing: 4

                    Symbol {
                        name: "folder"
                        color: Theme.tones[Theme.Neutral]
                        Layout.preferredWidth: 12
                        Layout.preferredHeight: 12
                    }

                    ThemedLabel {
                        objectName: "destinationName"
                        visible: text.length > 0
                        text: view.viewModel.destinationName
                        textStyle: Theme.Caption
                        tone: Theme.Neutral
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: 160
                    }
                }

                PauseButton {
                    objectName: "restorePause"
                    visible: view.viewModel.isRunning
                    isPaused: view.viewModel.isPaused
                    pausedUntil: view.viewModel.pausedUntil
                    onPauseRequested: view.viewModel.pause()
                    onResumeRequested: view.viewModel.resume()
                }

                ActionButton {
                    objectName: "restoreCancel"
                    visible: view.viewModel.isRunning
                    role: ActionButton.Destructive
                    text: qsTr("Avbryt")
                    onClicked: view.viewModel.cancel()
                }

                ActionButton {
                    objectName: "startRestore"
                    enabled: view.viewModel.startEnabled
                    role: ActionButton.Primary
                    text: qsTr("Återställ nu")
                    onClicked: view.viewModel.startRestore()
                }
            }

            ThemedLabel {
                objectName: "backupNotice"
                visible: view.viewModel.backupActive
                text: view.viewModel.backupNotice
                textStyle: Theme.Caption
                tone: Theme.Neutral
                Layout.alignment: Qt.AlignHCenter
            }

            RunStatusArea {
                objectName: "restoreStatus"
                status: view.viewModel.status
                Layout.fillWidth: true
            }

            NoticeBlock {
                objectName: "translationWarning"
                visible: view.viewModel.showsTranslationWarning
                symbol: "exclamationmark.triangle.fill"
                tone: Theme.Caution
                title: qsTr("Filnamn ej fullt återställda")
                message: qsTr("Översättningsdata saknades, så vissa filnamn har serverns format (t.ex. _ istället "
                              + "för +). Filinnehållet är komplett.")
                Layout.fillWidth: true
            }
        }
    }

    FolderChooser {
        id: destinationChooser

        objectName: "destinationChooser"
        title: qsTr("Välj målmapp för återställning")
        onChosen: folder => view.viewModel.chooseDestination(folder)
    }

    RunLockAlert {
        objectName: "restoreBlockedAlert"
        message: view.viewModel.blockedMessage
        onDismissed: view.viewModel.dismissBlockedMessage()
    }
}
