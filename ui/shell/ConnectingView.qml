import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// Before the service has told us whether anyone is signed in.
Item {
    objectName: "connectingView"

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        BusyIndicator {
            running: true
            scale: 1.2
            Layout.alignment: Qt.AlignHCenter
        }

        ThemedLabel {
            text: qsTr("Ansluter till daemon…")
            textStyle: Theme.Callout
            tone: Theme.Neutral
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
