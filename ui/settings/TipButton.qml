import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components

// An action button with a help tag that shows on hover also while the button
// cannot be pressed (`available` false), so "Inte tillgänglig" can say why: a
// disabled item gets no hover, so the holder stays enabled and only the
// button is not.
Item {
    id: holder

    property alias text: button.text
    property alias role: button.role
    property alias symbol: button.symbol
    property string tip
    property bool available: true

    signal clicked

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    ActionButton {
        id: button

        objectName: holder.objectName + "Control"
        anchors.fill: parent
        enabled: holder.available
        onClicked: holder.clicked()
    }

    HoverHandler {
        id: hover
    }

    ToolTip.visible: hover.hovered && holder.tip.length > 0
    ToolTip.text: holder.tip
    ToolTip.delay: 500
}
