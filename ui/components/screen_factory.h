#pragma once

// How a feature's QML singleton hands a screen its view model: made from the
// parts of the ScreenContext the screen was given, owned by the screen that
// asked (`owner`, its QObject parent), never by the QML engine.
//
//   FolderStepViewModel* OnboardingScreens::folderStep(ScreenContext* context, QObject* owner) const {
//       if (!context) return nullptr;
//       return ownedByScreen(new FolderStepViewModel(context->settings(), context->selectionCommands(), owner));
//   }

#include "ui/components/screen_context.h"

#include <QObject>
#include <QQmlEngine>

namespace quillborn::ui {

// `made`, kept from the QML engine's collector: its parent owns it.
template <class ViewModel>
ViewModel* ownedByScreen(ViewModel* made) {
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    return made;
}

}  // namespace quillborn::ui
