#pragma once

// The Photos half of the Restore tab: what a restore would bring back, the
// export folder, start and cancel, and the outcome. The folder comes from
// the view's folder dialog through chooseFolder() (tests call it directly);
// only its last component is shown, the whole path is sent. A refused start
// shows the run-lock alert with the service's reason. It reads the Photos
// slice's preview and the runs, and sends Photos commands.

#include "app/activity_state.h"
#include "app/commands.h"
#include "app/photos_state.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QObject>
#include <QUrl>

namespace quillborn::ui {

// The preview's albums in the service's order. Roles: title, countText.
class PhotoAlbumsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Photos restore owns it.")
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void replace(QList<PhotoAlbumSummaryDTO> albums);

private:
    QList<PhotoAlbumSummaryDTO> albums_;
};

class PhotosRestoreViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell makes it from the application's state.")
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
    Q_PROPERTY(QString previewSummary READ previewSummary NOTIFY previewChanged)
    Q_PROPERTY(QString previewSize READ previewSize NOTIFY previewChanged)
    Q_PROPERTY(int albumCount READ albumCount NOTIFY previewChanged)
    Q_PROPERTY(quillborn::ui::PhotoAlbumsModel* albums READ albums CONSTANT)
    Q_PROPERTY(QString destinationName READ destinationName NOTIFY destinationChanged)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(bool startEnabled READ startEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool backupActive READ backupActive NOTIFY stateChanged)
    Q_PROPERTY(QString blockedCaption READ blockedCaption CONSTANT)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString blockedMessage READ blockedMessage NOTIFY blockedMessageChanged)
public:
    PhotosRestoreViewModel(app::PhotosState& photos, app::ActivityState& activity, app::PhotosCommands& commands,
                           QObject* parent = nullptr);

    bool hasPreview() const;
    QString previewSummary() const;
    QString previewSize() const;
    int albumCount() const;
    PhotoAlbumsModel* albums() { return &albums_; }
    QString destinationName() const;
    const QString& destinationPath() const { return destinationPath_; }
    bool running() const;
    bool startEnabled() const;
    bool backupActive() const;
    QString blockedCaption() const;
    QString statusText() const;
    QString blockedMessage() const { return blockedMessage_; }

    // Loads the preview once per appearance.
    Q_INVOKABLE void appear();
    // The folder the user chose; anything but a local folder path is ignored.
    Q_INVOKABLE void chooseFolder(const QUrl& folder);
    Q_INVOKABLE void start();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dismissBlockedMessage();

signals:
    void previewChanged();
    void destinationChanged();
    void stateChanged();
    void blockedMessageChanged();

private:
    void setBlockedMessage(QString message);

    app::PhotosState& photos_;
    app::ActivityState& activity_;
    app::PhotosCommands& commands_;
    PhotoAlbumsModel albums_;
    QString destinationPath_;
    QString blockedMessage_;
};

}  // namespace quillborn::ui
