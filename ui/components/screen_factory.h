#pragma once

// How a feature's QML singleton makes a view model for a screen: from the
// object QML hands in as the application's service client, owned by the
// screen that asked (`owner`), never by the QML engine.
//
//   return makeScreenObject<FolderStepViewModel>(manager, owner, "folderStep");

#include "app/daemon_manager.h"
#include "ui/components/screen_context.h"

#include <QObject>
#include <QQmlEngine>
#include <QtGlobal>
#include <utility>

namespace quillborn::ui {

// Null, and a warning naming `what`, when `manager` is not the application's
// DaemonManager. `args` follow the manager in the view model's constructor.
template <class ViewModel, class... Args>
ViewModel* makeScreenObject(ScreenContext* context, QObject* owner, const char* what, Args&&... args) {
    auto* daemon = context ? &context->manager() : nullptr;
    if (!daemon) {
        qWarning("%s: not the application's service client", what);
        return nullptr;
    }
    auto* made = new ViewModel(*daemon, std::forward<Args>(args)..., owner);
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    return made;
}

}  // namespace quillborn::ui
