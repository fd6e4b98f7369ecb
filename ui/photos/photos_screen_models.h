#pragma once

#include "ui/components/screen_context.h"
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
    Q_PROPERTY(quillborn::ui::ScreenContext* context READ context WRITE setContext NOTIFY contextChanged)
    Q_PROPERTY(quillborn::ui::PhotosBackupCardViewModel* card READ card NOTIFY contextChanged)
    Q_PROPERTY(quillborn::ui::PhotosSettingsViewModel* settings READ settings NOTIFY contextChanged)
    Q_PROPERTY(quillborn::ui::PhotosRestoreViewModel* restore READ restore NOTIFY contextChanged)
public:
    using QObject::QObject;

    ScreenContext* context() const { return context_; }
    void setContext(ScreenContext* context);
    PhotosBackupCardViewModel* card();
    PhotosSettingsViewModel* settings();
    PhotosRestoreViewModel* restore();

signals:
    void contextChanged();

private:
    app::DaemonManager* client() const { return context_ ? &context_->manager() : nullptr; }

    QPointer<ScreenContext> context_;
    std::unique_ptr<PhotosBackupCardViewModel> card_;
    std::unique_ptr<PhotosSettingsViewModel> settings_;
    std::unique_ptr<PhotosRestoreViewModel> restore_;
};

}  // namespace quillborn::ui
