#include "ui/restore/restore_screens.h"

#include <QQmlEngine>

namespace quillborn::ui {

RestoreTabViewModel* RestoreScreens::restoreTab(ScreenContext* context, QObject* owner) const {
    auto* daemon = (context ? &context->manager() : nullptr);
    if (!daemon) {
        qWarning("RestoreScreens.restoreTab: not the application's service client");
        return nullptr;
    }
    auto* viewModel = new RestoreTabViewModel(*daemon, daemon->workers(), owner);
    QQmlEngine::setObjectOwnership(viewModel, QQmlEngine::CppOwnership);
    return viewModel;
}

}  // namespace quillborn::ui
