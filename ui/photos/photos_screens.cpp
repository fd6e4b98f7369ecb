/*
 * Builds a fresh view model on each call, handing it only the state and command parts of the
 * context that it needs, and passes it through ownedByScreen before returning the pointer.
 */
#include "ui/photos/photos_screens.h"

#include "ui/components/screen_factory.h"

namespace quillborn::ui {

PhotosBackupCardViewModel* PhotosScreens::card(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(
        new PhotosBackupCardViewModel(context->photos(), context->activity(), context->photosCommands(), {}, owner));
}

PhotosSettingsViewModel* PhotosScreens::settings(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    // The empty braces stand for default PhotosScreenOptions, which the constructor takes before
    // the parent.
    return ownedByScreen(new PhotosSettingsViewModel(context->photos(), context->photosCommands(), {}, owner));
}

PhotosRestoreViewModel* PhotosScreens::restore(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(
        new PhotosRestoreViewModel(context->photos(), context->activity(), context->photosCommands(), owner));
}

}  // namespace quillborn::ui
