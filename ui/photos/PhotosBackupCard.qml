import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.photos

// The Backup tab's Photos card: the switch, the access pill, what a pass is
// doing, and what a finished pass left behind. A self-contained view of its
// view model: a host places it and wires openSettingsRequested.
Rectangle {
    id: card

    required property PhotosBackupCardViewModel viewModel

    objectName: "photosBackupCard"
    implicitHeight: column.implicitHeight
    radius: 14
    color: Theme.faded(Theme.fillColor, 0.25)

    Component.onCompleted: card.viewModel.appear()

    ColumnLayout {
        id: column

        width: parent.width
        spacing: 0

        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            Layout.margins: Theme.padding

            PhotoThumb {}

            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true

                RowLayout {
                    spacing: 8

                    ThemedLabel {
                        text: qsTr("Bilder")
                        textStyle: Theme.Headline
                    }

                    PermissionPill {
                        visible: card.viewModel.showsPill
                        text: card.viewModel.pillText
                        symbol: card.viewModel.pillSymbol
                        tone: card.viewModel.pillTone
                    }
                }

                ThemedLabel {
                    objectName: "photosSubtitle"
                    text: card.viewModel.subtitle
                    textStyle: Theme.Caption
                    tone: Theme.Neutral
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }

            ActionButton {
                objectName: "photosOptions"
                Accessible.onPressAction: if (enabled) clicked()
                visible: card.viewModel.showsOptions
                role: ActionButton.Link
                text: qsTr("Alternativ")
                onClicked: card.viewModel.openSettings()
            }

            ActionButton {
                objectName: "photosCancel"
                Accessible.onPressAction: if (enabled) clicked()
                visible: card.viewModel.showsCancel
                text: qsTr("Avbryt")
                role: ActionButton.Destructive
                onClicked: card.viewModel.cancelPass()
            }

            Switch {
                objectName: "photosSwitch"
                checked: card.viewModel.enabled
                Accessible.name: qsTr("Bilder")
                onCheckedChanged: {
                    if (checked === card.viewModel.enabled)
                        return;
                    const wanted = checked;
                    // The switch follows the settings, not the click.
                    checked = Qt.binding(() => card.viewModel.enabled);
                    card.viewModel.setPhotosEnabled(wanted);
                }
            }
        }

        Rectangle {
            visible: card.viewModel.lower !== PhotosBackupCardViewModel.None
            color: Theme.separator
            Layout.fillWidth: true
            Layout.preferredHeight: 1
        }

        ColumnLayout {
            objectName: "photosProgress"
            visible: card.viewModel.lower === PhotosBackupCardViewModel.Progress
            spacing: 6
            Layout.fillWidth: true
            Layout.margins: 14

            ProgressBar {
                visible: card.viewModel.hasProgress
                from: 0
                to: 1
                value: card.viewModel.progress
                Layout.fillWidth: true
            }

            RowLayout {
                Layout.fillWidth: true

                ThemedLabel {
                    objectName: "photosCounts"
                    text: card.viewModel.countsLine
                    textStyle: Theme.Caption
                    tone: Theme.Neutral
                    monospaced: true
                    Layout.fillWidth: true
                }

                ThemedLabel {
                    objectName: "photosRate"
                    visible: card.viewModel.rateText.length > 0
                    text: card.viewModel.rateText
                    textStyle: Theme.Caption
                    tone: Theme.Info
                    monospaced: true
                }
            }
        }

        PhotosNoticeList {
            visible: card.viewModel.lower === PhotosBackupCardViewModel.Notices
            notices: card.viewModel.notices
            Layout.fillWidth: true
            Layout.margins: 14
            onShowListRequested: card.viewModel.showFailedPhotos()
        }
    }

    Sheet {
        id: failedSheet

        objectName: "failedPhotosPopup"
        shown: card.viewModel.failedPhotosOpen
        onDismissed: card.viewModel.closeFailedPhotos()

        PhotosFailedSheet {
            failures: card.viewModel.failedPhotos
            onCloseRequested: failedSheet.close()
        }
    }

    PhotoAccessDialog {
        request: card.viewModel.access
    }
}
