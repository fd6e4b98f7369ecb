pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.overview

// The recent runs, newest first: outcome symbol, title and one caption line
// of pieces; counts with a list behind them are links that open a sheet.
Card {
    id: card

    required property HistoryViewModel history

    objectName: "historyCard"
    title: qsTr("Historik")

    component Piece: Label {
        id: piece

        property int tone: Theme.Neutral
        property bool link: false
        readonly property bool hovered: area.containsMouse

        signal activated

        visible: text.length > 0
        textFormat: Text.PlainText
        color: Theme.tones[piece.tone]
        font.pixelSize: Theme.pixelSize(Theme.Caption)
        font.underline: piece.link
        // A link is a Tab stop that Return or Space follows, and a link for
        // a screen reader.
        activeFocusOnTab: piece.link
        Accessible.role: piece.link ? Accessible.Link : Accessible.StaticText
        Accessible.name: piece.text
        Accessible.onPressAction: {
            if (piece.link)
                piece.activated();
        }
        Keys.onReturnPressed: piece.activated()
        Keys.onEnterPressed: piece.activated()
        Keys.onSpacePressed: piece.activated()

        background: Rectangle {
            visible: piece.activeFocus
            color: "transparent"
            radius: 2
            border.width: 1
            border.color: piece.palette.highlight
        }

        MouseArea {
            id: area

            anchors.fill: parent
            hoverEnabled: true
            cursorShape: piece.link ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: {
                if (piece.link)
                    piece.activated();
            }
        }
    }

    // 2 px more above and below each row than the card's spacing.
    ModelColumn {
        spacing: Theme.spacing + 4
        topPadding: 2
        bottomPadding: 2
        model: card.history

        RowLayout {
            id: row

            required property int index
            required property bool isPhotos
            required property string symbol
            required property int tone
            required property string title
            required property string age
            required property string outcome
            required property int outcomeTone
            required property bool outcomeIsLink
            required property string filtered
            required property string failed
            required property bool failedIsLink
            required property string skipped
            required property int reuploadCount
            required property string reuploadHelp
            required property string duration

            objectName: "historyRow" + index
            spacing: 10

            // Fixed width, and the texts' column takes the rest: every row's
            // texts start at the same x right after the symbol.
            Symbol {
                name: row.symbol
                color: Theme.tones[row.tone]
                Layout.preferredWidth: 16
                Layout.maximumWidth: 16
                Layout.preferredHeight: 16
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
            }

            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true

                ThemedLabel {
                    text: row.title
                    textStyle: Theme.Callout
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }

                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true

                    Piece {
                        text: row.age
                        tone: Theme.Muted
                    }
                    Piece {
                        text: "·"
                        tone: Theme.Muted
                    }
                    Piece {
                        objectName: "historyOutcome" + row.index
                        text: row.outcome
                        tone: row.outcomeTone
                        link: row.outcomeIsLink
                        ToolTip.visible: row.outcomeIsLink && hovered
                        ToolTip.text: qsTr("Visa lista med klara objekt")
                        onActivated: card.history.openSucceeded(row.index)
                    }
                    Piece {
                        objectName: "historyFiltered" + row.index
                        text: row.filtered
                        tone: Theme.Muted
                        link: true
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Visa lista med filtrerade objekt")
                        onActivated: card.history.openFiltered(row.index)
                    }
                    Piece {
                        objectName: "historyFailed" + row.index
                        text: row.failed
                        tone: Theme.Caution
                        link: row.failedIsLink
                        ToolTip.visible: row.failedIsLink && hovered
                        ToolTip.text: row.isPhotos ? qsTr("Visa lista med misslyckade bilder")
                                                   : qsTr("Visa lista med misslyckade objekt")
                        onActivated: card.history.openFailed(row.index)
                    }
                    Piece {
                        text: row.skipped
                        tone: Theme.Info
                    }
                    RowLayout {
                        visible: row.reuploadCount > 0
                        spacing: 2

                        Symbol {
                            name: "exclamationmark.arrow.circlepath"
                            color: Theme.tones[Theme.Caution]
                            Layout.preferredWidth: 12
                            Layout.preferredHeight: 12
                        }
                        Piece {
                            id: reupload

                            text: String(row.reuploadCount)
                            tone: Theme.Caution
                            ToolTip.visible: reupload.hovered
                            ToolTip.text: row.reuploadHelp
                        }
                    }
                    Piece {
                        text: row.duration
                    }
                    // The pieces stay together at the leading edge.
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }

    Sheet {
        id: itemSheet

        objectName: "itemListPopup"
        shown: card.history.itemListOpen
        onDismissed: card.history.closeItemList()

        ItemListSheet {
            items: card.history.itemList
            onCloseRequested: itemSheet.close()
        }
    }

    Sheet {
        id: photosSheet

        objectName: "photoFailuresPopup"
        shown: card.history.photoFailuresOpen
        onDismissed: card.history.closePhotoFailures()

        PhotosFailedSheet {
            failures: card.history.photoFailures
            onCloseRequested: photosSheet.close()
        }
    }
}
