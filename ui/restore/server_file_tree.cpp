#include "ui/restore/server_file_tree.h"

#include "core/log.h"
#include "ui/components/tree_order.h"

#include <QHash>
#include <algorithm>

namespace quillborn::ui {

ServerFileTree ServerFileTree::build(const QList<ServerFileItemDTO>& items) {
    const log::Logger log(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("ServerFileTree"));
    const QString rootParent = QString::fromLatin1(kRootParentId);
    const int count = int(items.size());

    // The items by id (a later item with the same id replaces the earlier
    // one), and the root: the last root candidate.
    QHash<QString, int> byId;
    byId.reserve(count);
    int root = -1;
    for (int i = 0; i < count; ++i) {
        byId.insert(items[i].id, i);
        if (items[i].parentId == rootParent) {
            if (root >= 0) {
                log.error(QStringLiteral("Multiple filelist roots — dropping subtree of %1 in favor of %2"),
                          {log::pub(items[root].id), log::pub(items[i].id)});
            }
            root = i;
        }
    }

    // Each kept item under its parent, children counted first and then laid
    // out in one array. A losing root candidate is dropped here (its parent
    // is no item), with its subtree still attached to it.
    std::vector<int> parentOf(size_t(count), -1);
    std::vector<int> childCounts(size_t(count) + 1, 0);
    qint64 dropped = 0;
    for (int i = 0; i < count; ++i) {
        if (byId.value(items[i].id) != i || (root >= 0 && items[i].id == items[root].id)) {
            continue;
        }
        const int parent = byId.value(items[i].parentId, -1);
        if (parent < 0) {
            ++dropped;
            continue;
        }
        parentOf[size_t(i)] = parent;
        ++childCounts[size_t(parent) + 1];
    }
    if (dropped > 0) {
        log.error(QStringLiteral("Restore tree: %1 item(s) dropped — parent chain unresolvable in the filelist"),
                  {log::pub(dropped)});
    }
    std::vector<int> firstChild(size_t(count) + 1, 0);
    for (int i = 0; i < count; ++i) {
        firstChild[size_t(i) + 1] = firstChild[size_t(i)] + childCounts[size_t(i) + 1];
    }
    std::vector<int> children(static_cast<size_t>(firstChild[size_t(count)]));
    std::vector<int> filled(firstChild.begin(), firstChild.end() - 1);
    for (int i = 0; i < count; ++i) {
        if (const int parent = parentOf[size_t(i)]; parent >= 0) {
            children[size_t(filled[size_t(parent)]++)] = i;
        }
    }

    ServerFileTree tree;
    if (root < 0) {
        tree.childStart_.assign(2, 0);
        return tree;
    }

    // Pre-order from the root's children, each list sorted when it is
    // reached; what cannot be reached from the root (cycles, subtrees of
    // dropped items) is never visited.
    const TreeNameOrder order;
    auto sortChildren = [&](int item) {
        auto first = children.begin() + firstChild[size_t(item)];
        auto last = children.begin() + firstChild[size_t(item) + 1];
        std::sort(first, last, [&](int a, int b) {
            return order.lessThan(items[a].isFolder, items[a].name, items[b].isFolder, items[b].name);
        });
    };
    struct Visit {
        int item;
        int parent;  // new index, -1 for the top level
        int row;
    };
    std::vector<Visit> pending;
    auto pushChildren = [&](int item, int parent) {
        sortChildren(item);
        for (int slot = firstChild[size_t(item) + 1] - 1; slot >= firstChild[size_t(item)]; --slot) {
            pending.push_back({children[size_t(slot)], parent, slot - firstChild[size_t(item)]});
        }
    };
    pushChildren(root, -1);
    tree.nodes_.reserve(size_t(count));
    while (!pending.empty()) {
        const Visit visit = pending.back();
        pending.pop_back();
        const ServerFileItemDTO& item = items[visit.item];
        const int index = int(tree.nodes_.size());
        tree.nodes_.push_back(Node{item.id, item.name, item.size, item.isFolder, visit.parent, visit.row, index + 1});
        pushChildren(visit.item, index);
    }

    // Subtree ends from the last node back: a child comes after its parent.
    const int size = int(tree.nodes_.size());
    for (int i = size - 1; i >= 0; --i) {
        const Node& node = tree.nodes_[size_t(i)];
        if (node.parent >= 0) {
            Node& parent = tree.nodes_[size_t(node.parent)];
            parent.subtreeEnd = std::max(parent.subtreeEnd, node.subtreeEnd);
        }
    }
    // Children lists by new index: slot 0 is the top level, slot i + 1 node i.
    tree.childStart_.assign(size_t(size) + 2, 0);
    for (const Node& node : tree.nodes_) {
        ++tree.childStart_[size_t(node.parent + 1) + 1];
    }
    for (size_t slot = 1; slot < tree.childStart_.size(); ++slot) {
        tree.childStart_[slot] += tree.childStart_[slot - 1];
    }
    tree.childList_.resize(size_t(size));
    std::vector<int> next(tree.childStart_.begin(), tree.childStart_.end() - 1);
    for (int i = 0; i < size; ++i) {
        tree.childList_[size_t(next[size_t(tree.nodes_[size_t(i)].parent + 1)]++)] = i;
    }
    return tree;
}

int ServerFileTree::childCount(int parent) const {
    const size_t slot = size_t(parent + 1);
    return childStart_.empty() ? 0 : childStart_[slot + 1] - childStart_[slot];
}

int ServerFileTree::childAt(int parent, int row) const {
    return childList_[size_t(childStart_[size_t(parent + 1)] + row)];
}

std::vector<int> ServerFileTree::topLevel() const {
    std::vector<int> top;
    for (int row = 0; row < childCount(-1); ++row) {
        top.push_back(childAt(-1, row));
    }
    return top;
}

QStringList ServerFileTree::allIds(const std::vector<int>& nodes) const {
    QStringList ids;
    for (const int first : nodes) {
        for (int i = first; i < nodes_[size_t(first)].subtreeEnd; ++i) {
            ids.append(nodes_[size_t(i)].id);
        }
    }
    return ids;
}

}  // namespace quillborn::ui
