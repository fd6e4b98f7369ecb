import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.settings

// Support: the help centre, the log archive with its outcome line, the guide
// again, a check for updates where there is an updater, and clearing other
// accounts' local data after a confirmation. The buttons wrap on a narrow
// window.
ColumnLayout {
    id: section

    required property SupportViewModel viewModel
    // The program has an updater: the check's button shows and asks for it.
    property bool updateCheckAvailable: false
    // What the last check found, shown under the buttons; empty before one.
    property string updateCheckResult
    property bool updateCheckFailed: false

    signal checkForUpdatesRequested

    spacing: 12

    ThemedLabel {
        text: qsTr("Support")
        textStyle: Theme.Headline
    }

    Flow {
        spacing: 12
        Layout.fillWidth: true

        ActionButton {
            objectName: "contactSupportButton"
            text: qsTr("Kontakta support")
            symbol: "questionmark.circle"
            onClicked: section.viewModel.openHelpCentre()
        }

        ActionButton {
            objectName: "createArchiveButton"
            text: qsTr("Skapa loggarkiv")
            symbol: "doc.zipper"
            enabled: section.viewModel.archiveAvailable && !section.viewModel.creatingArchive
            onClicked: section.viewModel.createArchive()
        }

        ActionButton {
            objectName: "showGuideButton"
            text: qsTr("Visa guiden igen")
            symbol: "questionmark.bubble"
            onClicked: section.viewModel.showGuideAgain()
        }

        ActionButton {
            objectName: "checkForUpdatesButton"
            visible: section.updateCheckAvailable
            text: qsTr("Sök efter uppdateringar")
            symbol: "arrow.triangle.2.circlepath"
            onClicked: section.checkForUpdatesRequested()
        }

        ActionButton {
            objectName: "clearOtherAccountsButton"
            visible: section.viewModel.showsClearOtherAccounts
            text: qsTr("Rensa andra kontons data")
            symbol: "person.crop.circle.badge.xmark"
            role: ActionButton.Destructive
            onClicked: clearConfirmation.open()
        }

        BusyIndicator {
            objectName: "archiveProgress"
            visible: section.viewModel.creatingArchive
            running: section.viewModel.creatingArchive
            scale: 0.7
        }
    }

    ThemedLabel {
        objectName: "updateCheckResult"
        visible: section.updateCheckResult.length > 0
        text: section.updateCheckResult
        textStyle: Theme.Caption
        tone: section.updateCheckFailed ? Theme.Critical : Theme.Neutral
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    ThemedLabel {
        objectName: "helpCentreFailure"
        visible: section.viewModel.openFailureText.length > 0
        text: section.viewModel.openFailureText
        textStyle: Theme.Caption
        tone: Theme.Critical
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    // Selectable, so the file name can be copied.
    TextEdit {
        objectName: "archiveResult"
        visible: section.viewModel.archiveResult.length > 0
        text: section.viewModel.archiveResult
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font: Theme.font(Theme.Caption)
        color: Theme.tones[section.viewModel.archiveSucceeded ? Theme.Positive : Theme.Critical]
        Layout.fillWidth: true
    }

    ThemedLabel {
        objectName: "archiveUnavailable"
        visible: !section.viewModel.archiveAvailable
        text: section.viewModel.archiveUnavailableText
        textStyle: Theme.Caption
        tone: Theme.Muted
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Dialog {
        id: clearConfirmation

        objectName: "clearOtherAccountsDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        padding: 24
        modal: true
        focus: true

        FocusReturn {
            popup: clearConfirmation
        }

        // The dialog's one child: the popup takes its size from it.
        ColumnLayout {
            anchors.fill: parent
            spacing: 16

            ThemedLabel {
                text: qsTr("Rensa lokala data från andra konton?")
                textStyle: Theme.Headline
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            ThemedLabel {
                text: qsTr("Tar bort lokala inställningar (mappval m.m.) för andra Quillborn-konton som använts på den här datorn. Säkerhetskopiorna på Quillborn påverkas inte. Loggar du in på ett sådant konto igen får du välja om mapparna.")
                textStyle: Theme.Callout
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            RowLayout {
                spacing: 12
                Layout.alignment: Qt.AlignRight

                ActionButton {
                    objectName: "clearOtherAccountsCancel"
                    text: qsTr("Avbryt")
                    onClicked: clearConfirmation.close()
                }

                ActionButton {
                    objectName: "clearOtherAccountsConfirm"
                    text: qsTr("Rensa")
                    role: ActionButton.Destructive
                    onClicked: {
                        clearConfirmation.close();
                        section.viewModel.clearOtherAccounts();
                    }
                }
            }
        }
    }
}
