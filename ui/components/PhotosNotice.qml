import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

// One Photos notice: the symbol, a title over a message that wraps as far as
// it needs, and the link the notice offers. Its words come from the
// presenter (photos_notice.h).
Rectangle {
    id: notice

    property string symbol
    property int tone: Theme.Caution
    property string title
    property string message
    property bool showsSettingsLink: false
    property bool showsListButton: false

    signal openSettingsRequested
    signal showListRequested

    implicitHeight: row.implicitHeight + 20
    radius: Theme.smallRadius
    color: Theme.tint(notice.tone, 0.1)

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        Symbol {
            name: notice.symbol
            color: Theme.toneColor(notice.tone)
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            Layout.alignment: Qt.AlignTop
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop

            ThemedLabel {
                objectName: "noticeTitle"
                text: notice.title
                textStyle: Theme.Caption
                semibold: true
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            ThemedLabel {
                objectName: "noticeMessage"
                text: notice.message
                textStyle: Theme.Caption
                tone: Theme.Neutral
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        Button {
            objectName: "noticeSettingsLink"
            visible: notice.showsSettingsLink
            flat: true
            text: qsTr("Öppna Systeminställningar")
            font: Theme.font(Theme.Caption)
            Layout.alignment: Qt.AlignTop
            onClicked: notice.openSettingsRequested()
        }

        Button {
            objectName: "noticeListButton"
            visible: notice.showsListButton
            flat: true
            text: qsTr("Visa bilder")
            font: Theme.font(Theme.Caption)
            Layout.alignment: Qt.AlignTop
            onClicked: notice.showListRequested()
        }
    }
}
