import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// Stands where a screen that another module brings will be: the screen's
// symbol and name, dimmed. TabScreens.qml says where each one goes.
Item {
    id: placeholder

    property string label
    property string symbol

    ColumnLayout {
        anchors.centerIn: parent
        spacing: Theme.spacing

        Symbol {
            name: placeholder.symbol
            color: Theme.tones[Theme.Faint]
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            Layout.alignment: Qt.AlignHCenter
        }

        ThemedLabel {
            text: placeholder.label
            textStyle: Theme.Title3
            tone: Theme.Muted
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
