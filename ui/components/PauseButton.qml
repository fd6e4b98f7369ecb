import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components

// Pauses a running transfer for 30 minutes and, while it is paused, counts
// down the minutes left and resumes it at once when pressed. It only asks:
// the host sends the command and passes the run's new state back in, so the
// face changes when the service reports the pause, not on the press.
Button {
    id: button

    property bool isPaused: false
    // When the pause ends; an invalid date when the service gave no end.
    property date pausedUntil: new Date(NaN)
    // The clock of the countdown: ticks each second, and only while paused.
    property date now: new Date()

    signal pauseRequested
    signal resumeRequested

    text: isPaused ? Format.pauseCountdown(pausedUntil, now) : qsTr("Pausa")
    // Wide enough that the button keeps its width as the digits change.
    implicitWidth: isPaused ? Math.max(110, implicitContentWidth + leftPadding + rightPadding)
                            : implicitContentWidth + leftPadding + rightPadding
    palette.buttonText: isPaused ? Theme.onAccent : Theme.tones[Theme.Primary]
    // Paused, it is the prominent button, filled with the accent.
    background: ButtonFace {
        filled: button.isPaused
        down: button.down
    }
    font: Theme.font(Theme.Body)
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: isPaused ? qsTr("Tryck för att återuppta direkt") : qsTr("Pausa överföringen i 30 minuter")
    Accessible.onPressAction: if (enabled) clicked()
    onClicked: isPaused ? resumeRequested() : pauseRequested()

    Timer {
        interval: 1000
        repeat: true
        triggeredOnStart: true
        running: button.isPaused && button.visible
        onTriggered: button.now = new Date()
    }
}
