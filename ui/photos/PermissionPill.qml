import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// The app's Photos access as a small coloured capsule.
Rectangle {
    id: pill

    property string text
    property string symbol
    property int tone: Theme.Neutral

    objectName: "permissionPill"
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Theme.faded(Theme.tones[pill.tone], 0.15)

    RowLayout {
        id: row

        anchors.centerIn: parent
        spacing: 4

        Symbol {
            name: pill.symbol
            color: Theme.tones[pill.tone]
            Layout.preferredWidth: 10
            Layout.preferredHeight: 10
        }

        ThemedLabel {
            text: pill.text
            textStyle: Theme.Caption2
            semibold: true
            tone: pill.tone
        }
    }
}
