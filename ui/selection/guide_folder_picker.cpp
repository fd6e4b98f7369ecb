#include "ui/selection/guide_folder_picker.h"

namespace quillborn::ui {

GuideFolderPicker::GuideFolderPicker(app::DaemonManager& manager, FileTreeModel::Options treeOptions, QObject* parent)
    : FolderPicker(parent), manager_(manager), tree_(std::move(treeOptions)), filter_(tree_) {
    app::RecordListModelBase* active = manager_.selections().selectionsModel();
    connect(active, &QAbstractItemModel::modelReset, this, &GuideFolderPicker::selectionsChanged);
    connect(active, &QAbstractItemModel::dataChanged, this, &GuideFolderPicker::selectionsChanged);
    connect(&tree_, &FileTreeModel::stagingChanged, this, [this] {
        if (selectedCount() != selectedCount_) {
            selectedCount_ = selectedCount();
            emit selectedCountChanged();
        }
    });
    // Being made is the step's appearance: the tree starts from the
    // service's folders.
    tree_.loadSelections(manager_.daemonSelections());
    localPaths_ = orderedLocalPaths(manager_.daemonSelections());
    selectedCount_ = selectedCount();
}

QCoro::Task<void> GuideFolderPicker::commit() {
    co_await tree_.commitStagedChanges(manager_);
}

void GuideFolderPicker::selectionsChanged() {
    QStringList paths = orderedLocalPaths(manager_.daemonSelections());
    if (paths != localPaths_) {
        localPaths_ = std::move(paths);
        tree_.syncCommittedSelections(manager_.daemonSelections());
    }
}

}  // namespace quillborn::ui
