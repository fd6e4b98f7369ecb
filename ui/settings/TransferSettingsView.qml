import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.settings

// The speed caps under the account's maximum, and how many files move at
// once. A slider reports every position it passes; the view model keeps
// only the steps that change the cap.
AdaptiveSettingsRow {
    id: block

    required property TransferSettingsViewModel viewModel

    leading: ColumnLayout {
        spacing: 8

        ThemedLabel {
            text: qsTr("Bandbredd")
            textStyle: Theme.Headline
        }

        RowLayout {
            spacing: 10

            ThemedLabel {
                text: qsTr("Uppladdning")
                textStyle: Theme.Callout
                tone: Theme.Neutral
                Layout.preferredWidth: 96
            }

            Slider {
                objectName: "uploadSlider"
                from: 0
                to: 1
                stepSize: block.viewModel.sliderStep
                snapMode: Slider.SnapAlways
                value: block.viewModel.uploadPosition
                Layout.fillWidth: true
                Accessible.name: qsTr("Uppladdning")
                // A drag, a key or a screen reader's step: each changes the value.
                onValueChanged: {
                    if (value !== block.viewModel.uploadPosition)
                        block.viewModel.moveUploadSlider(value);
                }
            }

            ThemedLabel {
                objectName: "uploadLimitLabel"
                text: block.viewModel.uploadLabel
                textStyle: Theme.Callout
                tone: Theme.Neutral
                monospaced: true
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: 80
            }
        }

        RowLayout {
            spacing: 10

            ThemedLabel {
                text: qsTr("Nedladdning")
                textStyle: Theme.Callout
                tone: Theme.Neutral
                Layout.preferredWidth: 96
            }

            Slider {
                objectName: "downloadSlider"
                from: 0
                to: 1
                stepSize: block.viewModel.sliderStep
                snapMode: Slider.SnapAlways
                value: block.viewModel.downloadPosition
                Layout.fillWidth: true
                Accessible.name: qsTr("Nedladdning")
                onValueChanged: {
                    if (value !== block.viewModel.downloadPosition)
                        block.viewModel.moveDownloadSlider(value);
                }
            }

            ThemedLabel {
                objectName: "downloadLimitLabel"
                text: block.viewModel.downloadLabel
                textStyle: Theme.Callout
                tone: Theme.Neutral
                monospaced: true
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: 80
            }
        }

        ThemedLabel {
            text: qsTr("Begränsar hur mycket bandbredd som används.")
            textStyle: Theme.Caption
            tone: Theme.Muted
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            ToolTip.visible: captionHover.hovered
            ToolTip.text: qsTr("Max hastighet styrs av din plan.")

            HoverHandler {
                id: captionHover
            }
        }
    }

    trailing: ColumnLayout {
        spacing: 6

        ThemedLabel {
            text: qsTr("Samtidiga överföringar")
            textStyle: Theme.Headline
        }

        ComboBox {
            objectName: "concurrencyPicker"
            model: block.viewModel.concurrencyNames
            currentIndex: block.viewModel.concurrencyIndex
            Accessible.name: qsTr("Antal")
            Layout.preferredWidth: 80
            onActivated: index => block.viewModel.chooseConcurrency(index)
        }

        ThemedLabel {
            text: qsTr("Antal filer som laddas upp eller ner parallellt. Fler ger snabbare överföring men använder mer resurser.")
            textStyle: Theme.Caption
            tone: Theme.Muted
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
