/*
 * Builds a staging, a tree on that staging and a filter on that tree, and turns staging changes
 * into a tick count for the host. Commits go straight to the staging.
 */
#include "ui/selection/guide_folder_picker.h"

namespace quillborn::ui {

GuideFolderPicker::GuideFolderPicker(app::SelectionsState& selections, app::SelectionCommands& commands,
                                     LocalTreeOptions treeOptions, QObject* parent)
    : FolderPicker(parent),
      staging_(selections, commands, std::move(treeOptions.staging)),
      tree_(std::move(treeOptions.tree), staging_),
      filter_(tree_) {
    connect(&staging_, &SelectionStaging::stagingChanged, this, [this] {
        if (selectedCount() != selectedCount_) {
            // Stored before the signal goes out, so a handler that causes another staging change
            // is compared with the new count.
            selectedCount_ = selectedCount();
            emit selectedCountChanged();
        }
    });
    // Being made is the step's appearance: the tree starts from the
    // service's folders.
    staging_.loadSelections(selections.selections().items());
    tree_.buildRootsOnce();
    selectedCount_ = selectedCount();
}

QCoro::Task<void> GuideFolderPicker::commit() {
    co_await staging_.commitStagedChanges();
}

}  // namespace quillborn::ui
