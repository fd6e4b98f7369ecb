import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components

// A text in one of the theme's styles and tones. Plain text by default, so a
// name, path or message from outside shows exactly as it is; only a fixed
// text that carries bold markup sets textFormat itself.
Label {
    property int textStyle: Theme.Body
    property int tone: Theme.Primary
    property bool monospaced: false
    property bool semibold: false

    textFormat: Text.PlainText
    color: Theme.tones[tone]
    font: Theme.font(textStyle, monospaced, semibold)
}
