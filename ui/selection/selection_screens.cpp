#include "ui/selection/selection_screens.h"

#include "platform/volume_monitor.h"

#include <QQmlEngine>

namespace quillborn::ui {

BackupTabViewModel* SelectionScreens::backupTab(ScreenContext* context, QObject* owner) const {
    auto* daemon = (context ? &context->manager() : nullptr);
    if (!daemon) {
        qWarning("SelectionScreens.backupTab: not the application's service client");
        return nullptr;
    }
    auto* monitor = new platform::MountInfoVolumeMonitor();
    auto* viewModel = new BackupTabViewModel(*daemon, FileTreeModel::systemOptions(daemon->workers(), monitor), owner);
    // The tree's model goes first, then its monitor (a child of the view model).
    monitor->setParent(viewModel);
    viewModel->setContext(context);
    QQmlEngine::setObjectOwnership(viewModel, QQmlEngine::CppOwnership);
    return viewModel;
}

GuideFolderPicker* SelectionScreens::guideFolders(ScreenContext* context, QObject* owner) const {
    auto* daemon = (context ? &context->manager() : nullptr);
    if (!daemon) {
        qWarning("SelectionScreens.guideFolders: not the application's service client");
        return nullptr;
    }
    auto* monitor = new platform::MountInfoVolumeMonitor();
    auto* picker = new GuideFolderPicker(*daemon, FileTreeModel::systemOptions(daemon->workers(), monitor), owner);
    monitor->setParent(picker);
    QQmlEngine::setObjectOwnership(picker, QQmlEngine::CppOwnership);
    return picker;
}

}  // namespace quillborn::ui
