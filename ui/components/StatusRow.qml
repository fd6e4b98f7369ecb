import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// One line of status: a symbol (or a small spinner while something is under
// way) and a text, both in the row's tone, with an optional detail line under
// the text. "Klar — 12 objekt på 3.4s" with "checkmark.circle" in Positive;
// "Indexerar filer…" busy, with its text in Neutral.
RowLayout {
    id: row

    property string symbol
    property string text
    property string detail
    property int tone: Theme.Neutral
    property int textTone: tone
    property int textStyle: Theme.Body
    property bool busy: false

    spacing: Theme.spacing

    BusyIndicator {
        objectName: "statusSpinner"
        visible: row.busy
        running: row.busy
        Layout.preferredWidth: 16
        Layout.preferredHeight: 16
        Layout.alignment: Qt.AlignTop
    }

    Symbol {
        objectName: "statusSymbol"
        visible: !row.busy && row.symbol.length > 0
        name: row.symbol
        color: Theme.tones[row.tone]
        Layout.preferredWidth: Theme.pixelSize(row.textStyle) + 3
        Layout.preferredHeight: Theme.pixelSize(row.textStyle) + 3
        Layout.alignment: Qt.AlignTop
    }

    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true

        ThemedLabel {
            objectName: "statusText"
            text: row.text
            tone: row.textTone
            textStyle: row.textStyle
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }

        ThemedLabel {
            objectName: "statusDetail"
            visible: row.detail.length > 0
            text: row.detail
            tone: Theme.Neutral
            textStyle: Theme.Caption
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
