pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.overview

// The items of one finished run by category: succeeded, filtered, failed,
// with "Kopiera alla" and "Stäng". The list is built lazily.
Item {
    id: sheet

    required property ItemListViewModel items

    signal closeRequested

    objectName: "itemListSheet"
    implicitWidth: 640
    implicitHeight: 480
    focus: true

    Keys.onReturnPressed: sheet.closeRequested()
    Keys.onEnterPressed: sheet.closeRequested()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.margins: Theme.padding

            ThemedLabel {
                objectName: "itemListTitle"
                text: sheet.items.title
                textStyle: Theme.Headline
                elide: Text.ElideRight
                Layout.fillWidth: true
            }

            ThemedLabel {
                objectName: "itemListCount"
                text: sheet.items.countText
                textStyle: Theme.Caption
                tone: Theme.Neutral
            }
        }

        // The segmented control: one segment per category, the one on show
        // highlighted.
        ModelRow {
            objectName: "itemListCategories"
            spacing: 0
            model: sheet.items.segmentTitles
            Layout.leftMargin: Theme.padding
            Layout.rightMargin: Theme.padding
            Layout.bottomMargin: 8

            ActionButton {
                required property string modelData
                required property int index

                objectName: "itemListCategory" + index
                Accessible.onPressAction: if (enabled) clicked()
                text: modelData
                // The category shown is filled with the accent.
                role: index === sheet.items.category ? ActionButton.Primary : ActionButton.Secondary
                onClicked: sheet.items.category = index
            }
        }

        Rectangle {
            color: Theme.separator
            Layout.fillWidth: true
            Layout.preferredHeight: 1
        }

        ListView {
            id: rows

            objectName: "itemListRows"
            model: sheet.items
            clip: true
            topMargin: 4
            spacing: 0
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}

            delegate: ColumnLayout {
                id: row

                required property string path
                required property string detail
                required property bool isNote

                width: ListView.view.width
                spacing: 0

                ThemedLabel {
                    objectName: "itemListTruncation"
                    visible: row.isNote
                    leftPadding: Theme.padding
                    rightPadding: Theme.padding
                    topPadding: 6
                    bottomPadding: 6
                    text: row.path
                    textStyle: Theme.Caption
                    tone: Theme.Muted
                }

                ColumnLayout {
                    visible: !row.isNote
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.padding
                    Layout.rightMargin: Theme.padding
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4

                    ThemedLabel {
                        text: row.path
                        textStyle: Theme.Callout
                        monospaced: true
                        elide: Text.ElideMiddle
                        maximumLineCount: 2
                        Layout.fillWidth: true
                    }

                    ThemedLabel {
                        visible: row.detail.length > 0
                        text: row.detail
                        textStyle: Theme.Caption
                        tone: Theme.Neutral
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }

                Rectangle {
                    visible: !row.isNote
                    color: Theme.separator
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                }
            }

            ThemedLabel {
                objectName: "itemListEmpty"
                visible: rows.count === 0
                x: (rows.width - width) / 2
                y: 40
                text: sheet.items.emptyText
                textStyle: Theme.Callout
                tone: Theme.Muted
            }
        }

        Rectangle {
            color: Theme.separator
            Layout.fillWidth: true
            Layout.preferredHeight: 1
        }

        RowLayout {
            Layout.margins: Theme.padding

            ActionButton {
                objectName: "itemListCopyAll"
                Accessible.onPressAction: if (enabled) clicked()
                text: qsTr("Kopiera alla")
                onClicked: sheet.items.copyAll()
            }

            Item {
                Layout.fillWidth: true
            }

            ActionButton {
                objectName: "itemListClose"
                Accessible.onPressAction: if (enabled) clicked()
                text: qsTr("Stäng")
                role: ActionButton.Primary
                onClicked: sheet.closeRequested()
            }
        }
    }
}
