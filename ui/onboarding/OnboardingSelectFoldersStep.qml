import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.onboarding

// The guide's folder step: ticks in the local tree (made by the folder
// module, handed in as `folderTree`), the Photos card, and "Fortsätt",
// which sends the ticks and moves the guide on.
OnboardingScaffold {
    id: step

    required property ScreenContext context
    // Makes a FolderPickerView; none: the tree's place stays empty.
    property Component folderTree
    readonly property FolderStepViewModel viewModel: OnboardingScreens.folderStep(step.context, step)

    objectName: "folderStep"
    title: qsTr("Välj vad du vill säkerhetskopiera")
    subtitle: qsTr("Klicka i checkboxarna för att markera mappar och filer. Du kan ändra valen senare.")
    defaultButton: continueButton
    symbol: "folder.badge.plus"

    ColumnLayout {
        spacing: 14
        Layout.fillWidth: true

        CheckBox {
            objectName: "showHiddenToggle"
            text: qsTr("Visa dolda")
            checked: step.viewModel.showHidden
            font: Theme.font(Theme.Caption)
            palette.windowText: Theme.tones[Theme.Neutral]
            onCheckedChanged: {
                if (checked !== step.viewModel.showHidden)
                    step.viewModel.showHidden = checked;
            }
        }

        Rectangle {
            color: Theme.faded(Theme.fillColor, 0.2)
            radius: 8
            clip: true
            Layout.fillWidth: true
            Layout.preferredHeight: 280

            Loader {
                id: tree

                objectName: "folderTreeLoader"
                anchors.fill: parent
                sourceComponent: step.folderTree
                onLoaded: {
                    const view = tree.item as FolderPickerView;
                    if (view !== null) {
                        view.showHidden = Qt.binding(() => step.viewModel.showHidden);
                        step.viewModel.picker = Qt.binding(() => view.picker);
                    }
                }
            }
        }

        OnboardingPhotosToggleCard {
            context: step.context
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 8
            Layout.topMargin: 4
            Layout.fillWidth: true

            Symbol {
                objectName: "choiceSymbol"
                name: "checkmark.circle.fill"
                color: Theme.tones[step.viewModel.hasChoice ? Theme.Positive : Theme.Neutral]
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }

            ThemedLabel {
                objectName: "choiceCount"
                text: step.viewModel.countText
                textStyle: Theme.Callout
                tone: Theme.Neutral
            }

            ThemedLabel {
                objectName: "choicePhotos"
                visible: step.viewModel.showsPhotos
                text: qsTr("· Bilder på")
                textStyle: Theme.Callout
                tone: Theme.Neutral
            }

            Item {
                Layout.fillWidth: true
            }

            ActionButton {
                id: continueButton

            objectName: "continueButton"
                role: ActionButton.Primary
                text: qsTr("Fortsätt")
                enabled: step.viewModel.continueEnabled
                onClicked: step.viewModel.continueGuide()
            }
        }
    }

    RunLockAlert {
        objectName: "folderAlert"
        title: qsTr("Mappen kunde inte läggas till")
        message: step.viewModel.selectionError
        onDismissed: step.viewModel.dismissSelectionError()
    }
}
