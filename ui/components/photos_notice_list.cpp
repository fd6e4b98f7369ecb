/*
 * Offers a host's notices to QML as a read-only list and passes the privacy link on to the host's
 * access request. The rows change only through replace(), which resets the whole model.
 */
#include "ui/components/photos_notice_list.h"

namespace quillborn::ui {

void openPhotosPrivacySettings(PhotoAccessRequest& access) {
    access.askAgain();
}

void PhotosNoticeModel::openPrivacySettings() const {
    // Null until setAccess() is called; the link then does nothing. The request is not owned here.
    if (access_) {
        openPhotosPrivacySettings(*access_);
    }
}

namespace {
// Starting at Qt::UserRole keeps these clear of Qt's built-in roles.
enum Role { KindRole = Qt::UserRole, CountRole, UploadFailuresRole, ListRole };
}  // namespace

int PhotosNoticeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(notices_.size());
}

QVariant PhotosNoticeModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid, out-of-range and child indexes, so the row lookup below stays in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const PhotosNoticeSpec& notice = notices_[index.row()];
    switch (role) {
    case KindRole:
        return int(notice.kind);
    case CountRole:
        return notice.count;
    case UploadFailuresRole:
        return notice.includesUploadFailures;
    case ListRole:
        return notice.listAvailable;
    default:
        return {};
    }
}

QHash<int, QByteArray> PhotosNoticeModel::roleNames() const {
    return {{KindRole, "kind"},
            {CountRole, "count"},
            {UploadFailuresRole, "includesUploadFailures"},
            {ListRole, "listAvailable"}};
}

void PhotosNoticeModel::replace(QList<PhotosNoticeSpec> notices) {
    if (notices == notices_) {
        return;
    }
    // Worked out before the move replaces the old list.
    const bool countChanges = notices.size() != notices_.size();
    beginResetModel();
    notices_ = std::move(notices);
    endResetModel();
    if (countChanges) {
        emit countChanged();
    }
}

}  // namespace quillborn::ui
