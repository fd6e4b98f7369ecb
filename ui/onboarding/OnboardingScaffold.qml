import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// The layout of every step of the guide: a symbol, the step's title and an
// optional paragraph under it, centred, then the step's own content, at
// most 600 wide and centred, with the rest of the height left free below.
//
//   OnboardingScaffold {
//       title: qsTr("Allt är klart"); symbol: "checkmark.seal.fill"
//       ColumnLayout { Layout.fillWidth: true; ... }
//   }
Item {
    id: scaffold

    property string title
    property string subtitle
    property string symbol
    default property alias content: body.data
    // The step's main action: Return presses it while no other push button
    // has the focus.
    property ActionButton defaultButton: null

    function pressDefault() {
        if (scaffold.defaultButton !== null && scaffold.defaultButton.visible && scaffold.defaultButton.enabled)
            scaffold.defaultButton.clicked();
    }

    implicitWidth: Math.max(header.implicitWidth, body.implicitWidth) + 80
    Keys.onReturnPressed: scaffold.pressDefault()
    Keys.onEnterPressed: scaffold.pressDefault()
    implicitHeight: stack.implicitHeight + 32

    Column {
        id: stack

        anchors.fill: parent
        anchors.leftMargin: 40
        anchors.rightMargin: 40
        anchors.bottomMargin: 32
        topPadding: 32
        spacing: 24

        Column {
            id: header

            width: stack.width
            spacing: 12

            Symbol {
                objectName: "stepSymbol"
                name: scaffold.symbol
                color: Theme.tones[Theme.Accent]
                width: 48
                height: 48
                anchors.horizontalCenter: parent.horizontalCenter
            }

            ThemedLabel {
                objectName: "stepTitle"
                text: scaffold.title
                textStyle: Theme.LargeTitle
                semibold: true
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                width: Math.min(implicitWidth, header.width)
                anchors.horizontalCenter: parent.horizontalCenter
            }

            ThemedLabel {
                objectName: "stepSubtitle"
                visible: scaffold.subtitle.length > 0
                text: scaffold.subtitle
                textStyle: Theme.Callout
                tone: Theme.Neutral
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                width: Math.min(implicitWidth, 520, header.width)
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }

        ColumnLayout {
            id: body

            objectName: "stepContent"
            width: Math.min(600, stack.width)
            spacing: 0
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
