import QtQuick
import se.quillborn.backup.components

// The picture tile at the start of the Photos card.
Rectangle {
    implicitWidth: 44
    implicitHeight: 44
    radius: 10
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Qt.rgba(0.43, 0.36, 0.82, 1) }
        GradientStop { position: 1; color: Qt.rgba(0.63, 0.36, 0.75, 1) }
    }

    Symbol {
        anchors.centerIn: parent
        width: 20
        height: 20
        name: "photo.stack"
        color: "white"
    }
}
