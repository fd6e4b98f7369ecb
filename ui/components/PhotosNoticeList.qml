pragma ComponentBehavior: Bound

import QtQuick
import se.quillborn.backup.components

// The Photos notices a screen shows, in order (at most a few). "Öppna
// Systeminställningar" goes to the model; "Visa bilder" to the host. Plain
// columns rather than a layout: a layout here kept the notices at no width
// when they came after it was laid out, so they spilled out of their card.
Column {
    id: list

    required property PhotosNoticeModel notices

    signal showListRequested

    ModelColumn {
        width: list.width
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
