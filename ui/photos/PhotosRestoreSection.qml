pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.photos

// The Photos half of the Restore tab: what a restore brings back, the
// export folder, start and cancel, and the outcome. The library on this
// computer is never written.
ColumnLayout {
    id: section

    required property PhotosRestoreViewModel viewModel

    objectName: "photosRestoreSection"
    spacing: 0

    Component.onCompleted: section.viewModel.appear()

    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ColumnLayout {
            width: section.width
            spacing: 12

            Rectangle {
                radius: Theme.smallRadius
                color: Theme.faded(Theme.tones[Theme.Info], 0.1)
                implicitHeight: info.implicitHeight + 20
                Layout.fillWidth: true
                Layout.topMargin: 4

                RowLayout {
                    id: info

                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8

                    Symbol {
                        name: "shield.lefthalf.filled"
                        color: Theme.tones[Theme.Info]
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                        Layout.alignment: Qt.AlignTop
                    }

                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true

                        ThemedLabel {
                            text: qsTr("Bilder återställs till en exportmapp.")
                            textStyle: Theme.Callout
                            semibold: true
                        }
                        ThemedLabel {
                            text: qsTr("Ditt bibliotek i Bilder-appen rörs aldrig. Album och mappstruktur återskapas från manifestet i den valda mappen.")
                            textStyle: Theme.Caption
                            tone: Theme.Neutral
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            RowLayout {
                visible: !section.viewModel.hasPreview
                spacing: 6

                BusyIndicator {
                    running: visible
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
                ThemedLabel {
                    text: qsTr("Läser album…")
                    textStyle: Theme.Caption
                    tone: Theme.Neutral
                }
            }

            RowLayout {
                visible: section.viewModel.hasPreview
                Layout.fillWidth: true

                ThemedLabel {
                    objectName: "previewSummary"
                    text: section.viewModel.previewSummary
                    textStyle: Theme.Subheadline
                    semibold: true
                    Layout.fillWidth: true
                }
                ThemedLabel {
                    text: section.viewModel.previewSize
                    textStyle: Theme.Caption
                    tone: Theme.Neutral
                }
            }

            ThemedLabel {
                visible: section.viewModel.hasPreview && section.viewModel.albumCount === 0
                text: qsTr("Inga album i den lokala katalogen ännu.")
                textStyle: Theme.Caption
                tone: Theme.Muted
            }

            ModelColumn {
                spacing: 12
                model: section.viewModel.albums

                ColumnLayout {
                    id: album

                    required property string title
                    required property string countText

                    spacing: 0

                    RowLayout {
                        spacing: 8
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4

                        Symbol {
                            name: "rectangle.stack.fill"
                            color: Theme.tones[Theme.Photos]
                            Layout.preferredWidth: 14
                            Layout.preferredHeight: 14
                        }
                        ThemedLabel {
                            text: album.title
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        ThemedLabel {
                            text: album.countText
                            textStyle: Theme.Caption
                            tone: Theme.Neutral
                        }
                    }

                    Rectangle {
                        color: Theme.separator
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                    }
                }
            }
        }
    }

    Rectangle {
        color: Theme.separator
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        Layout.topMargin: 8
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Layout.topMargin: 6

        ActionButton {
            objectName: "chooseExportFolder"
            Accessible.onPressAction: if (enabled) clicked()
            text: qsTr("Välj målmapp…")
            enabled: !section.viewModel.running
            onClicked: folderDialog.open()
        }

        ThemedLabel {
            objectName: "exportFolderName"
            visible: section.viewModel.destinationName.length > 0
            text: section.viewModel.destinationName
            textStyle: Theme.Caption
            tone: Theme.Neutral
        }

        Item {
            Layout.fillWidth: true
        }

        ActionButton {
            objectName: "cancelPhotosRestore"
            Accessible.onPressAction: if (enabled) clicked()
            visible: section.viewModel.running
            text: qsTr("Avbryt")
            role: ActionButton.Destructive
            onClicked: section.viewModel.cancel()
        }

        BusyIndicator {
            visible: section.viewModel.running
            running: visible
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }

        ActionButton {
            objectName: "startPhotosRestore"
            Accessible.onPressAction: if (enabled) clicked()
            text: qsTr("Återställ nu")
            role: ActionButton.Primary
            enabled: section.viewModel.startEnabled
            onClicked: section.viewModel.start()
        }
    }

    ThemedLabel {
        visible: section.viewModel.backupActive
        topPadding: 4
        text: section.viewModel.blockedCaption
        textStyle: Theme.Caption
        tone: Theme.Neutral
    }

    ThemedLabel {
        objectName: "photosRestoreStatus"
        visible: section.viewModel.statusText.length > 0
        topPadding: 4
        text: section.viewModel.statusText
        textStyle: Theme.Caption
        tone: Theme.Neutral
    }

    FolderChooser {
        id: folderDialog

        objectName: "exportFolderDialog"
        title: qsTr("Välj en mapp att exportera bildbiblioteket till.")
        acceptLabel: qsTr("Välj mapp")
        onChosen: folder => section.viewModel.chooseFolder(folder)
    }

    RunLockAlert {
        objectName: "photosRestoreBlocked"
        message: section.viewModel.blockedMessage
        onDismissed: section.viewModel.dismissBlockedMessage()
    }
}
