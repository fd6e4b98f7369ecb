#pragma once

// The Photos notices a screen shows, in order (PhotosNoticeList.qml draws
// them with PhotosNotice.qml). A host decides which kinds and counts.

#include "ui/components/photos_notice.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QList>

namespace quillborn::ui {

// One notice as a host asks for it (photos_notice.h says what it shows).
struct PhotosNoticeSpec {
    PhotosNoticeKind kind = PhotosNoticeKind::Denied;
    int count = 0;
    bool includesUploadFailures = false;
    bool listAvailable = false;
    friend bool operator==(const PhotosNoticeSpec&, const PhotosNoticeSpec&) = default;
};

// The link into the system's Photos privacy settings. Linux has no such page:
// it is logged and nothing opens.
void openPhotosPrivacySettings();

// Roles: kind, count, includesUploadFailures, listAvailable.
class PhotosNoticeModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A view model owns its notices.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<PhotosNoticeSpec>& notices() const { return notices_; }
    // An equal list notifies nobody.
    void replace(QList<PhotosNoticeSpec> notices);

    Q_INVOKABLE void openPrivacySettings() const { openPhotosPrivacySettings(); }

signals:
    void countChanged();

private:
    QList<PhotosNoticeSpec> notices_;
};

}  // namespace quillborn::ui
