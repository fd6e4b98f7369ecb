pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.overview

// The files a running backup or restore finished last, newest first; before
// the first, the file on its way and how much has moved.
Card {
    id: card

    required property RecentFilesModel recent

    objectName: "recentFilesCard"
    title: card.recent.title

    // 2 px more above and below each row than the card's spacing.
    ModelColumn {
        spacing: Theme.spacing + 4
        topPadding: 2
        bottomPadding: 2
        model: card.recent

        RowLayout {
            id: row

            required property string name
            required property string folder

            spacing: 10

            Symbol {
                name: card.recent.rowSymbol
                color: Theme.tones[Theme.Positive]
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }

            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true

                ThemedLabel {
                    text: row.name
                    textStyle: Theme.Callout
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }

                ThemedLabel {
                    text: row.folder
                    textStyle: Theme.Caption
                    tone: Theme.Neutral
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
            }
        }
    }

    RowLayout {
        visible: card.recent.count === 0
        spacing: 10
        Layout.fillWidth: true

        Symbol {
            name: "ellipsis.circle"
            color: Theme.tones[Theme.Muted]
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }

        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true

            ThemedLabel {
                objectName: "recentPlaceholder"
                text: card.recent.placeholder
                textStyle: Theme.Callout
                tone: Theme.Neutral
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }

            ThemedLabel {
                objectName: "recentBytes"
                visible: card.recent.bytesSoFar.length > 0
                text: card.recent.bytesSoFar
                textStyle: Theme.Caption
                tone: Theme.Muted
            }
        }
    }
}
