import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.settings

// The page's top row: the account column, and while this computer is
// registered a hairline and the computer column beside it.
RowLayout {
    id: row

    required property AccountSettingsViewModel viewModel
    required property LoginItemViewModel loginItem

    signal manageSelectionsRequested

    spacing: 24

    ColumnLayout {
        spacing: 8
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop

        ThemedLabel {
            text: qsTr("Konto")
            textStyle: Theme.Headline
        }

        ThemedLabel {
            objectName: "accountNameLine"
            visible: row.viewModel.showsNameLine
            text: row.viewModel.nameLine
            textStyle: Theme.Callout
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 8

            TipButton {
                objectName: "accountPageButton"
                text: qsTr("Hantera konto")
                available: row.viewModel.accountPageAvailable
                tip: row.viewModel.accountPageTip
                onClicked: row.viewModel.openAccountPage()
            }

            TipButton {
                objectName: "signOutButton"
                text: qsTr("Logga ut")
                role: ActionButton.Destructive
                onClicked: row.viewModel.signOut()
            }
        }

        ThemedLabel {
            objectName: "accountPageFailure"
            visible: row.viewModel.openFailureText.length > 0
            text: row.viewModel.openFailureText
            textStyle: Theme.Caption
            tone: Theme.Critical
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    Divider {
        visible: row.viewModel.showsComputer
        vertical: true
    }

    ColumnLayout {
        objectName: "computerColumn"
        visible: row.viewModel.showsComputer
        spacing: 8
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop

        ThemedLabel {
            text: qsTr("Datorbackup")
            textStyle: Theme.Headline
        }

        ThemedLabel {
            objectName: "computerName"
            text: row.viewModel.computerName
            textStyle: Theme.Callout
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 8

            TipButton {
                objectName: "managementPageButton"
                text: qsTr("Hantera datorbackup")
                available: row.viewModel.managementPageAvailable
                tip: row.viewModel.managementPageTip
                onClicked: row.viewModel.openManagementPage()
            }

            UnregisterButton {
                viewModel: row.viewModel
                Layout.alignment: Qt.AlignTop
            }
        }

        LoginItemToggle {
            viewModel: row.loginItem
            Layout.fillWidth: true
        }

        TipButton {
            objectName: "manageSelectionsButton"
            text: qsTr("Pausade och borttagna mappar…")
            role: ActionButton.Link
            onClicked: row.manageSelectionsRequested()
        }
    }
}
