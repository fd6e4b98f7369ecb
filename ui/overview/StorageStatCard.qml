import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components
import se.quillborn.backup.overview

// The account's storage: what the backups use, a bar of the whole
// account's use against the quota, and the free space.
Rectangle {
    id: tile

    required property OverviewViewModel viewModel

    objectName: "storageTile"
    implicitHeight: Math.max(110, column.implicitHeight + 32)
    radius: Theme.radius
    color: Theme.faded(Theme.fillColor, 0.3)

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: Theme.padding
        spacing: 8

        Symbol {
            name: "internaldrive"
            color: Theme.tones[Theme.Storage]
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }

        ThemedLabel {
            objectName: "storageUsedBackup"
            text: tile.viewModel.storageUsedBackup
            textStyle: Theme.Title3
            semibold: true
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        Item {
            Layout.fillHeight: true
        }

        Rectangle {
            objectName: "storageBar"
            radius: 3
            color: Theme.faded(Theme.fillColor, 0.6)
            Layout.fillWidth: true
            Layout.preferredHeight: 6

            Rectangle {
                width: parent.width * tile.viewModel.storageFraction
                height: parent.height
                radius: 3
                color: Theme.tones[tile.viewModel.storageBarTone]
            }
        }

        ThemedLabel {
            objectName: "storageCaption"
            text: tile.viewModel.storageCaption
            textStyle: Theme.Caption
            tone: Theme.Neutral
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
