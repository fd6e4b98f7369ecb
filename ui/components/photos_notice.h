#pragma once

// The notices of the Photos screens (the Overview tab, the Photos card, the
// Photos settings, the guide's Photos step): what each kind says and shows.
// PhotosNotice.qml draws one.

#include "ui/components/theme.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace quillborn::ui {

namespace PhotosNotices {
Q_NAMESPACE
QML_NAMED_ELEMENT(PhotosNoticeKind)

enum class Kind {
    // No access to the photo library.
    Denied,
    // Access to the photos the user picked only.
    Limited,
    // Photos left out because their originals are only in the cloud.
    Skip,
    // Photos that could not be read in the last pass.
    Failed,
    // Photos that have failed pass after pass.
    PersistentFailed,
};
Q_ENUM_NS(Kind)
}  // namespace PhotosNotices

using PhotosNoticeKind = PhotosNotices::Kind;

// What a notice shows: a NoticeBlock's symbol, tone, title, message and link.
struct NoticeContent {
    Q_GADGET
    QML_VALUE_TYPE(noticeContent)
    Q_PROPERTY(QString symbol MEMBER symbol)
    // As a number: QML reads an enum of another class from a value type as
    // neither enum nor number.
    Q_PROPERTY(int tone READ toneNumber)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QString actionText MEMBER actionText)

public:
    QString symbol;
    Theme::Tone tone = Theme::Info;
    QString title;
    QString message;
    // Empty when the notice offers no link.
    QString actionText;

    int toneNumber() const { return tone; }
    bool operator==(const NoticeContent&) const = default;
};

// `count` is the number of photos the Skip, Failed and PersistentFailed
// titles name (Denied and Limited name none). Denied links to the access
// settings; PersistentFailed links to the list of photos only when
// `listAvailable`, and `includesUploadFailures` (some failed for another
// reason than reading) chooses its message.
NoticeContent photosNotice(PhotosNoticeKind kind, int count, bool includesUploadFailures, bool listAvailable);

}  // namespace quillborn::ui
