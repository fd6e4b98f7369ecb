#pragma once

#include "ui/photos/photos_card_view_model.h"
#include "ui/photos/photos_restore_view_model.h"
#include "ui/photos/photos_settings_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <memory>

namespace quillborn::ui {

// Makes the Photos view models from the service client the program hands
// its tabs (as a QObject, the one type QML knows of it); each is made when
// first asked for, so a tab makes only the one it shows:
//   PhotosBackupCardScreen { manager: appViewModel.manager }
class PhotosScreenModels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Set once; anything but a DaemonManager leaves the view models null.
    Q_PROPERTY(QObject* manager READ manager WRITE setManager NOTIFY managerChanged)
    Q_PROPERTY(quillborn::ui::PhotosBackupCardViewModel* card READ card NOTIFY managerChanged)
    Q_PROPERTY(quillborn::ui::PhotosSettingsViewModel* settings READ settings NOTIFY managerChanged)
    Q_PROPERTY(quillborn::ui::PhotosRestoreViewModel* restore READ restore NOTIFY managerChanged)
public:
    using QObject::QObject;

    QObject* manager() const { return manager_; }
    void setManager(QObject* manager);
    PhotosBackupCardViewModel* card();
    PhotosSettingsViewModel* settings();
    PhotosRestoreViewModel* restore();

signals:
    void managerChanged();

private:
    app::DaemonManager* client() const { return qobject_cast<app::DaemonManager*>(manager_.data()); }

    QPointer<QObject> manager_;
    std::unique_ptr<PhotosBackupCardViewModel> card_;
    std::unique_ptr<PhotosSettingsViewModel> settings_;
    std::unique_ptr<PhotosRestoreViewModel> restore_;
};

}  // namespace quillborn::ui
