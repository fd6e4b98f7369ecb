/*
 * Shows the tree without the rows marked hidden and translates indexes in both directions. Calls
 * from the view are mapped to the tree before they act there, and the tree's requests to expand a
 * row are mapped back before they are passed on.
 */
#include "ui/selection/hidden_entries_filter.h"

namespace quillborn::ui {

HiddenEntriesFilter::HiddenEntriesFilter(FileTreeModel& tree, QObject* parent)
    : QSortFilterProxyModel(parent), tree_(tree) {
    // Whether an entry is hidden never changes; a change of check marks
    // needs no new filtering.
    setDynamicSortFilter(false);
    setSourceModel(&tree_);
    connect(&tree_, &FileTreeModel::expandRequested, this,
            [this](const QModelIndex& index) { emit expandRequested(mapFromSource(index)); });
}

void HiddenEntriesFilter::setShowHidden(bool show) {
    if (showHidden_ == show) {
        return;
    }
    showHidden_ = show;
    invalidateRowsFilter();
    emit showHiddenChanged();
}

void HiddenEntriesFilter::toggle(const QModelIndex& index) {
    tree_.toggle(mapToSource(index));
}

void HiddenEntriesFilter::listFolder(const QModelIndex& index) {
    tree_.readFolder(mapToSource(index));
}

// Without a parent the plain proxy answers from the rows it lets through. Below that the tree
// decides, so a folder whose entries are all hidden still counts as having children.
bool HiddenEntriesFilter::hasChildren(const QModelIndex& parent) const {
    return parent.isValid() ? tree_.hasChildren(mapToSource(parent)) : QSortFilterProxyModel::hasChildren(parent);
}

bool HiddenEntriesFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (showHidden_) {
        return true;
    }
    return !tree_.index(sourceRow, 0, sourceParent).data(FileTreeModel::IsHiddenRole).toBool();
}

}  // namespace quillborn::ui
