pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

// The notices a Photos screen shows, in order (at most a few). "Öppna
// Systeminställningar" goes to the model; "Visa bilder" to the host.
ColumnLayout {
    id: list

    required property PhotosNoticeModel notices

    signal showListRequested

    spacing: 8

    Repeater {
        model: list.notices

        PhotosNotice {
            required property int index

            required symbol
            required tone
            required title
            required message
            required showsSettingsLink
            required showsListButton

            objectName: "photosNotice" + index
            Layout.fillWidth: true
            onOpenSettingsRequested: list.notices.openPrivacySettings()
            onShowListRequested: list.showListRequested()
        }
    }
}
