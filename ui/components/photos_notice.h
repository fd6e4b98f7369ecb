#pragma once

// The notices of the Photos screens: a tinted box that explains a Photos
// access problem or what a pass left behind, with a link where the user can
// act. The Overview shows the access notices, the Photos card all five, the
// Photos settings the access notices; each host decides which and passes
// the counts.

#include "ui/components/theme.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace quillborn::ui {

struct PhotosNotice {
    enum class Kind {
        Denied,            // no access to the photo library
        Limited,           // access to selected photos only
        Skip,              // photos left out: their originals are only in the cloud
        Failed,            // photos whose reading failed in the last pass
        PersistentFailed,  // photos that failed pass after pass
    };

    Kind kind = Kind::Denied;
    QString symbol;
    Theme::Tone tone = Theme::Critical;
    QString title;
    QString message;
    // "Öppna Systeminställningar" (the denied notice only).
    bool showsSettingsLink = false;
    // "Visa bilder" (the persistent notice, when its host can list them).
    bool showsListButton = false;

    friend bool operator==(const PhotosNotice&, const PhotosNotice&) = default;
};

// One notice. `count` is the number of photos the skip, failed and
// persistent titles name (the access notices ignore it, as they ignore
// `includesUploadFailures`, which picks the persistent notice's message).
// `hasListAction`: the host lists the photos when asked.
PhotosNotice photosNotice(PhotosNotice::Kind kind, qint64 count = 0, bool includesUploadFailures = false,
                          bool hasListAction = false);

// The link into the system's Photos privacy settings. Linux has no such page:
// it is logged and nothing opens.
void openPhotosPrivacySettings();

// The notices a host shows, in order, as a list for a Repeater. Roles:
// symbol, tone, title, message, showsSettingsLink, showsListButton.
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

    const QList<PhotosNotice>& notices() const { return notices_; }
    // An equal list notifies nobody.
    void replace(QList<PhotosNotice> notices);

    Q_INVOKABLE void openPrivacySettings() const { openPhotosPrivacySettings(); }

signals:
    void countChanged();

private:
    QList<PhotosNotice> notices_;
};

}  // namespace quillborn::ui
