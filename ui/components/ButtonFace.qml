import QtQuick
import se.quillborn.backup.components

// A push button's background: the main action filled with the accent itself
// (Fusion lightens palette.button into a gradient that white text cannot be
// read on), the others with the card's colour inside a border, a link bare
// until pressed.
//
//   background: ButtonFace { filled: role === Primary; down: button.down }
Rectangle {
    property bool filled: false
    property bool bare: false
    property bool down: false

    implicitWidth: 64
    implicitHeight: 28
    radius: 6
    visible: !bare || down
    color: filled ? (down ? Qt.darker(Theme.tones[Theme.Accent], 1.15) : Theme.tones[Theme.Accent])
                  : down || bare ? Theme.faded(Theme.fillColor, 0.5) : Theme.cardBackground
    border.width: filled || bare ? 0 : 1
    border.color: Theme.cardBorder
}
