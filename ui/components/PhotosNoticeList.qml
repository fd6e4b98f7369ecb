pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// The Photos notices a screen shows, in order (at most a few). "Öppna
// Systeminställningar" goes to the model; "Visa bilder" to the host.
ColumnLayout {
    id: list

    required property PhotosNoticeModel notices

    signal showListRequested

    ModelColumn {
        spacing: 8
        model: list.notices

        PhotosNotice {
            required property int index

            required kind
            required count
            required includesUploadFailures
            required listAvailable

            objectName: "photosNotice" + index
            onOpenSettingsRequested: list.notices.openPrivacySettings()
            onShowListRequested: list.showListRequested()
        }
    }
}
