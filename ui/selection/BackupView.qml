pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.selection

// The Backup tab: the Photos card (placed by the window), the local tree in
// which folders are ticked for backup, the action row (what is backed up,
// pause and cancel of a running backup, staged changes with undo and
// confirm, the start button), a notice while a restore runs, and how the
// file backup goes. Each time the tab comes on screen it loads the service's
// selection afresh.
Item {
    id: view

    // What the sheets it opens make their view models from.
    required property ScreenContext context
    required property BackupTabViewModel viewModel
    // The Photos backup card; it belongs to the Photos screens, so the window
    // that puts the tabs together hands it in.
    property Component photosCard: null

    function openManageSheet() {
        const sheet = manageSheet.createObject(view, {
            context: view.context
        }) as ManageSelectionsSheet;
        sheet.closed.connect(sheet.destroy);
        sheet.open();
    }

    objectName: "backupView"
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

        Loader {
            objectName: "photosCardSlot"
            active: view.photosCard !== null
            visible: active
            sourceComponent: view.photosCard
            Layout.fillWidth: true
            Layout.bottomMargin: 14
        }

        SectionHeader {
            title: qsTr("Filval")
            Layout.fillWidth: true
            Layout.bottomMargin: 8

            CheckBox {
                objectName: "showHidden"
                text: qsTr("Visa dolda")
                font: Theme.font(Theme.Caption)
                checked: view.viewModel.tree.showHidden
                onCheckedChanged: {
                    if (checked !== view.viewModel.tree.showHidden)
                        view.viewModel.tree.showHidden = checked;
                }
            }
        }

        BackupTree {
            context: view.context
            viewModel: view.viewModel
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        Rectangle {
            color: Theme.separator
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            Layout.topMargin: 8
            Layout.bottomMargin: 10
        }

        RowLayout {
            objectName: "backupActionRow"
            spacing: Theme.spacing
            Layout.fillWidth: true

            Symbol {
                name: "checkmark.circle.fill"
                color: Theme.tones[view.viewModel.hasSelection ? Theme.Positive : Theme.Neutral]
                Layout.preferredWidth: 15
                Layout.preferredHeight: 15
            }

            ThemedLabel {
                objectName: "selectionCount"
                text: view.viewModel.selectionCountText
                textStyle: Theme.Callout
                tone: Theme.Neutral
            }

            ThemedLabel {
                visible: text.length > 0
                text: view.viewModel.inactiveText
                textStyle: Theme.Callout
                tone: Theme.Muted
            }

            Item {
                Layout.fillWidth: true
            }

            ActionButton {
                objectName: "manageButton"
                visible: view.viewModel.inactiveText.length > 0
                text: qsTr("Hantera…")
                onClicked: view.openManageSheet()
            }

            PauseButton {
                objectName: "backupPause"
                visible: view.viewModel.isRunning
                isPaused: view.viewModel.isPaused
                pausedUntil: view.viewModel.pausedUntil
                onPauseRequested: view.viewModel.pause()
                onResumeRequested: view.viewModel.resume()
            }

            ActionButton {
                objectName: "backupCancel"
                visible: view.viewModel.isRunning
                role: ActionButton.Destructive
                text: qsTr("Avbryt")
                onClicked: view.viewModel.cancel()
            }

            ThemedLabel {
                objectName: "stagedCount"
                visible: text.length > 0
                text: view.viewModel.stagedText
                textStyle: Theme.Callout
                tone: Theme.Neutral
            }

            ActionButton {
                objectName: "revertButton"
                visible: view.viewModel.stagedText.length > 0
                enabled: !view.viewModel.staging.isCommitting
                text: qsTr("Ångra")
                onClicked: view.viewModel.revert()
            }

            ActionButton {
                objectName: "confirmButton"
                visible: view.viewModel.stagedText.length > 0
                enabled: !view.viewModel.staging.isCommitting
                role: ActionButton.Primary
                text: qsTr("Bekräfta val")
                onClicked: view.viewModel.confirm()
            }

            ActionButton {
                objectName: "startBackup"
                enabled: view.viewModel.startEnabled
                role: view.viewModel.startProminent ? ActionButton.Primary : ActionButton.Secondary
                text: qsTr("Säkerhetskopiera nu")
                onClicked: view.viewModel.startBackup()
            }
        }

        ThemedLabel {
            objectName: "restoreNotice"
            visible: view.viewModel.restoreActive
            text: view.viewModel.restoreNotice
            textStyle: Theme.Caption
            tone: Theme.Neutral
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
        }

        RunStatusArea {
            objectName: "backupStatus"
            status: view.viewModel.status
            Layout.fillWidth: true
            Layout.topMargin: 10
        }
    }

    RunLockAlert {
        objectName: "blockedAlert"
        message: view.viewModel.blockedMessage
        onDismissed: view.viewModel.dismissBlockedMessage()
    }

    RunLockAlert {
        objectName: "selectionAlert"
        title: qsTr("Mappen kunde inte läggas till")
        message: view.viewModel.selectionError
        onDismissed: view.viewModel.dismissSelectionError()
    }

    Component {
        id: manageSheet

        ManageSelectionsSheet {}
    }
}
