#pragma once

// The Photos notices a screen shows, in order (PhotosNoticeList.qml draws
// them with PhotosNotice.qml). A host decides which kinds and counts.

#include "ui/components/photo_access.h"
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

// The link into the system's Photos privacy settings. On Linux the
// application keeps the decision itself, so its own question is where the
// user changes it: the question opens again.
void openPhotosPrivacySettings(PhotoAccessRequest& access);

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

    // The request "Öppna Systeminställningar" asks again; the host's own.
    void setAccess(PhotoAccessRequest* access) { access_ = access; }
    Q_INVOKABLE void openPrivacySettings() const;

signals:
    void countChanged();

private:
    QList<PhotosNoticeSpec> notices_;
    PhotoAccessRequest* access_ = nullptr;
};

}  // namespace quillborn::ui
