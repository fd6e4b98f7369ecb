/*
 * Builds the two view models that show a local folder tree, each with a volume monitor of its own.
 * Both methods return null without a context, and otherwise create the monitor first, because the
 * tree options need its pointer, and tie it to the finished view model last.
 */
#include "ui/selection/selection_screens.h"

#include "platform/volume_monitor.h"
#include "ui/components/screen_factory.h"

namespace quillborn::ui {

BackupTabViewModel* SelectionScreens::backupTab(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    auto* monitor = new platform::MountInfoVolumeMonitor();
    auto* viewModel = ownedByScreen(new BackupTabViewModel(
        context->selections(), context->activity(), context->photos(), context->selectionCommands(),
        context->runCommands(), systemLocalTreeOptions(context->workers(), monitor), owner));
    // The tree's model goes first, then its monitor (a child of the view model).
    monitor->setParent(viewModel);
    return viewModel;
}

GuideFolderPicker* SelectionScreens::guideFolders(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    auto* monitor = new platform::MountInfoVolumeMonitor();
    auto* picker = ownedByScreen(new GuideFolderPicker(context->selections(), context->selectionCommands(),
                                                       systemLocalTreeOptions(context->workers(), monitor), owner));
    // Possible only now that the picker exists. QObject deletes children in its base destructor,
    // after the picker's own members are gone.
    monitor->setParent(picker);
    return picker;
}

}  // namespace quillborn::ui
