/*
 * Hands QML its Photos view models: a getter gives null until there is a context, and a model once
 * made is kept.
 */
#include "ui/photos/photos_screen_models.h"

namespace quillborn::ui {

void PhotosScreenModels::setContext(ScreenContext* context) {
    if (context_ || !context) {
        return;
    }
    context_ = context;
    // The model properties notify with this signal, so bindings that read null before the context
    // came read again.
    emit contextChanged();
}

PhotosBackupCardViewModel* PhotosScreenModels::card() {
    if (!card_ && client()) {
        card_ = std::make_unique<PhotosBackupCardViewModel>(*client());
    }
    return card_.get();
}

PhotosSettingsViewModel* PhotosScreenModels::settings() {
    if (!settings_ && client()) {
        settings_ = std::make_unique<PhotosSettingsViewModel>(*client());
    }
    return settings_.get();
}

PhotosRestoreViewModel* PhotosScreenModels::restore() {
    if (!restore_ && client()) {
        restore_ = std::make_unique<PhotosRestoreViewModel>(*client());
    }
    return restore_.get();
}

}  // namespace quillborn::ui
