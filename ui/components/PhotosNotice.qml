import QtQuick
import se.quillborn.backup.components

// A Photos notice by kind (photos_notice.h): access denied or limited,
// photos skipped, not read, or failing pass after pass. Its link asks the
// host to open the access settings (Denied) or the list of failing photos
// (PersistentFailed, when listAvailable).
NoticeBlock {
    id: photosNotice

    property int kind: PhotosNoticeKind.Denied
    property int count: 0
    property bool includesUploadFailures: false
    property bool listAvailable: false
    readonly property noticeContent content: Notices.photos(kind, count, includesUploadFailures, listAvailable)

    signal openSettingsRequested
    signal showListRequested

    compact: true
    symbol: content.symbol
    tone: content.tone
    title: content.title
    message: content.message
    actionText: content.actionText
    onActionTriggered: kind === PhotosNoticeKind.Denied ? openSettingsRequested() : showListRequested()
}
