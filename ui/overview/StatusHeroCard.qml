import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.overview

// The Overview's top card: what the service does now, how far it has come,
// and the one action that fits (hero_card.h decides all of it).
Rectangle {
    id: card

    required property StatusHeroViewModel viewModel

    objectName: "statusHeroCard"
    implicitHeight: column.implicitHeight + 40
    radius: 12
    color: Theme.faded(Theme.fillColor, 0.5)

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            spacing: 16
            Layout.fillWidth: true

            Symbol {
                id: heroSymbol

                // Steps of the pulse while something runs, four a second
                // rather than one per display frame: a long run must not
                // keep the window redrawing.
                property int pulseStep: 0
                readonly property list<real> pulseOpacities: [1, 0.8, 0.6, 0.45, 0.6, 0.8]

                objectName: "heroSymbol"
                name: card.viewModel.symbol
                color: Theme.tones[card.viewModel.tone]
                opacity: card.viewModel.running ? heroSymbol.pulseOpacities[heroSymbol.pulseStep] : 1
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                Layout.leftMargin: 7
                Layout.rightMargin: 7

                Timer {
                    interval: 250
                    repeat: true
                    running: card.viewModel.running
                    onTriggered: heroSymbol.pulseStep = (heroSymbol.pulseStep + 1) % heroSymbol.pulseOpacities.length
                }
            }

            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true

                ThemedLabel {
                    objectName: "heroTitle"
                    text: card.viewModel.title
                    textStyle: Theme.Title3
                    semibold: true
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }

                ThemedLabel {
                    objectName: "heroSubtitle"
                    text: card.viewModel.subtitle
                    textStyle: Theme.Callout
                    tone: Theme.Neutral
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
            }

            PauseButton {
                objectName: "heroPauseButton"
                visible: card.viewModel.action === StatusHeroViewModel.ControlRestore
                         || card.viewModel.action === StatusHeroViewModel.ControlBackup
                isPaused: card.viewModel.paused
                pausedUntil: card.viewModel.pausedUntil
                onPauseRequested: card.viewModel.pause()
                onResumeRequested: card.viewModel.resume()
            }

            ActionButton {
                objectName: "heroCancelButton"
                Accessible.onPressAction: if (enabled) clicked()
                visible: card.viewModel.action !== StatusHeroViewModel.StartBackup
                text: qsTr("Avbryt")
                role: ActionButton.Destructive
                onClicked: card.viewModel.cancel()
            }

            ActionButton {
                objectName: "heroStartButton"
                Accessible.onPressAction: if (enabled) clicked()
                visible: card.viewModel.action === StatusHeroViewModel.StartBackup
                enabled: card.viewModel.startEnabled
                role: ActionButton.Primary
                text: qsTr("Säkerhetskopiera nu")
                onClicked: card.viewModel.startBackup()
            }
        }

        // Its room is kept while no run shows progress, so the card keeps
        // its height as runs start and end.
        ProgressBar {
            objectName: "heroProgress"
            opacity: card.viewModel.hasProgress ? 1 : 0
            Accessible.ignored: !card.viewModel.hasProgress
            from: 0
            to: 1
            value: card.viewModel.progress
            Layout.fillWidth: true

            Behavior on value {
                NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
            }
        }
    }

    RunLockAlert {
        objectName: "runLockAlert"
        message: card.viewModel.runLockMessage
        onDismissed: card.viewModel.dismissRunLockMessage()
    }
}
