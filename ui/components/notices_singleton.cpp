/*
 * Hands a QML call on to photosNotice with its arguments unchanged and returns the result, keeping
 * nothing between calls.
 */
#include "ui/components/notices_singleton.h"

namespace quillborn::ui {

Notices::Notices(QObject* parent) : QObject(parent) {}

NoticeContent Notices::photos(PhotosNotices::Kind kind, int count, bool includesUploadFailures,
                              bool listAvailable) const {
    return photosNotice(kind, count, includesUploadFailures, listAvailable);
}

}  // namespace quillborn::ui
