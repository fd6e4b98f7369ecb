import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// Where a tab tells how its transfer goes (run_status.h): a busy line, the
// progress panel with the counts and the rate at the trailing edge, or the
// outcome. The texts are plain; a failure's detail shows as the service
// worded it.
ColumnLayout {
    id: area

    required property RunStatusModel status
    readonly property int kind: area.status.kind

    visible: kind !== RunStatusKind.None
    spacing: 6

    RowLayout {
        objectName: "runStatusBusy"
        visible: area.kind === RunStatusKind.Busy
        spacing: 8

        BusyIndicator {
            running: parent.visible
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }

        ThemedLabel {
            text: area.status.text
            tone: Theme.Neutral
        }
    }

    ProgressBar {
        objectName: "runStatusBar"
        visible: area.kind === RunStatusKind.Progress && area.status.showsBar
        value: area.status.fraction
        Layout.fillWidth: true
    }

    RowLayout {
        visible: area.kind === RunStatusKind.Progress
        spacing: Theme.spacing
        Layout.fillWidth: true

        ThemedLabel {
            objectName: "runStatusCounts"
            text: area.status.countsText
            textStyle: Theme.Callout
            tone: Theme.Neutral
            Layout.fillWidth: true
        }

        ThemedLabel {
            objectName: "runStatusRate"
            visible: area.status.rateText.length > 0
            text: area.status.rateText
            textStyle: Theme.Callout
            tone: Theme.Info
        }
    }

    StatusRow {
        objectName: "runStatusOutcome"
        visible: area.kind === RunStatusKind.Result || area.kind === RunStatusKind.Failure
        symbol: area.status.symbol
        text: area.status.text
        tone: area.status.tone
        detail: area.status.detail
        Layout.fillWidth: true
    }
}
