#pragma once

// How a feature's QML singleton hands a screen its view model: made from the
// parts of the ScreenContext the screen was given, owned by the screen that
// asked (`owner`, its QObject parent), never by the QML engine.
//
//   FolderStepViewModel* OnboardingScreens::folderStep(ScreenContext* context, QObject* owner) const {
//       if (!context) return nullptr;
//       return ownedByScreen(new FolderStepViewModel(context->settings(), context->selectionCommands(), owner));
//   }

#include "app/daemon_manager.h"
#include "ui/components/screen_context.h"

#include <QObject>
#include <QQmlEngine>
#include <QtGlobal>
#include <utility>

namespace quillborn::ui {

// `made`, kept from the QML engine's collector: its parent owns it.
template <class ViewModel>
ViewModel* ownedByScreen(ViewModel* made) {
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    return made;
}

// Until every view model takes its parts: one made from the whole client.
// Null, and a warning naming `what`, without a context.
template <class ViewModel, class... Args>
ViewModel* makeScreenObject(ScreenContext* context, QObject* owner, const char* what, Args&&... args) {
    if (!context) {
        qWarning("%s: no screen context", what);
        return nullptr;
    }
    return ownedByScreen(new ViewModel(context->manager(), std::forward<Args>(args)..., owner));
}

}  // namespace quillborn::ui
