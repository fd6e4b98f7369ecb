/*
 * Presents the restore tree to Qt as a one-column item model and keeps a selected flag and a check
 * mark per node. An index carries its node number as the internal id, so lookups go straight to
 * the node, and the way back uses the node's stored parent and row. Toggling writes the flags over
 * a node range, then derives the marks from them, then announces the new selection. Flags and
 * marks are sized together with the tree in setTree, so node numbers from an earlier tree must not
 * be used afterwards.
 */
#include "ui/restore/server_file_tree_model.h"

#include "ui/components/byte_count_format.h"

#include <QHash>
#include <algorithm>

namespace quillborn::ui {

ServerFileTreeModel::ServerFileTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// A negative node, which is the parent of a top-level node, gives the invalid index that Qt takes
// as the tree's root.
QModelIndex ServerFileTreeModel::indexOfNode(int node) const {
    return node < 0 ? QModelIndex() : createIndex(tree_.node(node).row, 0, quintptr(node));
}

QModelIndex ServerFileTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // childAt does no bounds check, so the row is tested first; asking rowCount also refuses rows
    // below a file.
    if (column != 0 || row < 0 || row >= rowCount(parent)) {
        return {};
    }
    const int owner = parent.isValid() ? int(parent.internalId()) : -1;
    return createIndex(row, 0, quintptr(tree_.childAt(owner, row)));
}

QModelIndex ServerFileTreeModel::parent(const QModelIndex& child) const {
    return child.isValid() ? indexOfNode(tree_.node(int(child.internalId())).parent) : QModelIndex();
}

int ServerFileTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return tree_.childCount(-1);
    }
    const int node = int(parent.internalId());
    return tree_.node(node).isFolder ? tree_.childCount(node) : 0;
}

int ServerFileTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool ServerFileTreeModel::hasChildren(const QModelIndex& parent) const {
    return parent.isValid() ? tree_.node(int(parent.internalId())).isFolder : !tree_.isEmpty();
}

QVariant ServerFileTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const int node = int(index.internalId());
    const ServerFileTree::Node& item = tree_.node(node);
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return item.name;
    case IsFolderRole:
        return item.isFolder;
    case SizeTextRole:
        return fileSizeText(item.size, item.isFolder);
    case SymbolRole:
        return fileTypeSymbol(item.name, item.isFolder, FileTypeTable::ServerFiles);
    case CheckStateRole:
        return int(states_[size_t(node)]);
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerFileTreeModel::roleNames() const {
    return {{NameRole, "name"},
            {IsFolderRole, "isFolder"},
            {SizeTextRole, "sizeText"},
            {SymbolRole, "symbol"},
            {CheckStateRole, "checkState"}};
}

void ServerFileTreeModel::setTree(ServerFileTree tree) {
    // Tree, flags and marks change inside one reset, so a view does not read marks of the old
    // length against the new tree.
    beginResetModel();
    tree_ = std::move(tree);
    selected_.assign(size_t(tree_.size()), 1);
    states_.assign(size_t(tree_.size()), char(CheckState::Checked));
    selectedCount_ = tree_.size();
    endResetModel();
    emit treeChanged();
    emit selectionChanged();
}

void ServerFileTreeModel::clear() {
    setTree(ServerFileTree());
}

void ServerFileTreeModel::toggle(const QModelIndex& index) {
    // An index from another model would carry an internal id that means nothing here.
    if (index.isValid() && index.model() == this) {
        toggleNode(int(index.internalId()));
    }
}

void ServerFileTreeModel::toggleNode(int node) {
    // The mark decides, not the selected flag: a partial folder's own id is already selected, yet
    // a toggle must select the rest below it.
    const bool select = CheckState(states_[size_t(node)]) != CheckState::Checked;
    selectRange(node, tree_.node(node).subtreeEnd, select);
    refreshCheckStates(true);
    emit selectionChanged();
}

void ServerFileTreeModel::selectAll() {
    selectRange(0, tree_.size(), true);
    refreshCheckStates(true);
    emit selectionChanged();
}

void ServerFileTreeModel::selectNone() {
    selectRange(0, tree_.size(), false);
    refreshCheckStates(true);
    emit selectionChanged();
}

void ServerFileTreeModel::selectRange(int first, int end, bool selected) {
    for (int i = first; i < end; ++i) {
        // Adds only the real change: selecting a selected node adds 1 - 1 = 0, deselecting it adds
        // 0 - 1 = -1.
        selectedCount_ += int(selected) - int(selected_[size_t(i)] != 0);
        selected_[size_t(i)] = selected;
    }
}

QStringList ServerFileTreeModel::selectedIds() const {
    QStringList ids;
    ids.reserve(selectedCount_);
    for (int i = 0; i < tree_.size(); ++i) {
        if (selected_[size_t(i)]) {
            ids.append(tree_.node(i).id);
        }
    }
    return ids;
}

void ServerFileTreeModel::refreshCheckStates(bool announce) {
    const int size = tree_.size();
    // complete[i]: every child of i counts as selected (a file child by its
    // own id, a folder child by its id and its own children).
    std::vector<char> complete(size_t(size), 1);
    for (int i = size - 1; i >= 0; --i) {
        const ServerFileTree::Node& node = tree_.node(i);
        // A file's own flag decides alone, so a deselected item below a file does not make the
        // folders above partial. An unselected folder does, even when everything below it is
        // selected.
        const bool counts = selected_[size_t(i)] && (!node.isFolder || complete[size_t(i)]);
        if (!counts && node.parent >= 0) {
            complete[size_t(node.parent)] = 0;
        }
    }
    // The rows whose mark changed, one range per parent.
    QHash<int, std::pair<int, int>> changedRows;
    for (int i = 0; i < size; ++i) {
        const ServerFileTree::Node& node = tree_.node(i);
        CheckState state = CheckState::Checked;
        if (!selected_[size_t(i)]) {
            state = CheckState::Unchecked;
        } else if (node.isFolder && !complete[size_t(i)]) {
            state = CheckState::Partial;
        }
        if (char(state) == states_[size_t(i)]) {
            continue;
        }
        states_[size_t(i)] = char(state);
        if (announce) {
            auto found = changedRows.find(node.parent);
            if (found == changedRows.end()) {
                changedRows.insert(node.parent, {node.row, node.row});
            } else {
                // The range may span unchanged rows: changes in rows 1 and 4 give 1 to 4.
                found->first = std::min(found->first, node.row);
                found->second = std::max(found->second, node.row);
            }
        }
    }
    // Signals wait until all marks are written, so a slot that reads data() sees the finished
    // state.
    for (auto it = changedRows.cbegin(); it != changedRows.cend(); ++it) {
        // Key -1 is the top level and no node number, so it is tested before the lookup.
        if (it.key() >= 0 && !tree_.node(it.key()).isFolder) {
            continue;  // below a file: never shown
        }
        const QModelIndex parent = indexOfNode(it.key());
        emit dataChanged(index(it->first, 0, parent), index(it->second, 0, parent), {CheckStateRole});
    }
}

}  // namespace quillborn::ui
