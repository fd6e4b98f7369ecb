import QtQml
import QtQuick
import se.quillborn.backup.shell

// What the first-run guide shows from other modules: the folder step's
// local tree (a FolderPickerView) and the settings screen's schedule and
// transfer rows for the schedule step. The one place where each is named;
// each is made when its step shows and dropped when the step goes. Until
// their modules bring them, placeholders hold their places.
QtObject {
    id: screens

    required property AppViewModel appViewModel

    property Component folderTree: Component {
        TabPlaceholder {
            objectName: "guideFolderTreePlaceholder"
            label: qsTr("Mappar")
            symbol: "folder"
        }
    }

    property Component scheduleSettings: Component {
        TabPlaceholder {
            objectName: "guideSchedulePlaceholder"
            implicitHeight: 80
            label: qsTr("Backup-schema")
            symbol: "clock"
        }
    }

    property Component transferSettings: Component {
        TabPlaceholder {
            objectName: "guideTransfersPlaceholder"
            implicitHeight: 80
            label: qsTr("Bandbredd")
            symbol: "slider.horizontal.3"
        }
    }
}
