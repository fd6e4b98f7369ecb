#pragma once

// How the Photos screens get their view models (PhotosBackupCardScreen,
// PhotosSettingsScreen, PhotosRestoreScreen): each made from the parts of
// the screen context it names, owned by the screen that asked.

#include "ui/components/screen_context.h"
#include "ui/photos/photos_card_view_model.h"
#include "ui/photos/photos_restore_view_model.h"
#include "ui/photos/photos_settings_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class PhotosScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `owner`: the screen the view model lives and dies with. Null without
    // a context.
    Q_INVOKABLE quillborn::ui::PhotosBackupCardViewModel* card(quillborn::ui::ScreenContext* context,
                                                               QObject* owner) const;
    Q_INVOKABLE quillborn::ui::PhotosSettingsViewModel* settings(quillborn::ui::ScreenContext* context,
                                                                 QObject* owner) const;
    Q_INVOKABLE quillborn::ui::PhotosRestoreViewModel* restore(quillborn::ui::ScreenContext* context,
                                                               QObject* owner) const;
};

}  // namespace quillborn::ui
