import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components
import se.quillborn.backup.shell

// The tray menu's first line: what the service is doing, in a few words. It
// is a line of text, never an action.
Label {
    id: line

    required property TrayStatusViewModel viewModel

    objectName: "trayStatusLine"
    text: line.viewModel.statusText
    textFormat: Text.PlainText
    elide: Text.ElideRight
    padding: Theme.padding
    font.pixelSize: Theme.bodySize
    color: Theme.text
}
