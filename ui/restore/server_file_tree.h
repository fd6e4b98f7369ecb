#pragma once

// A backup client's files on the server as a tree, built from the flat list
// the service sends (each item names its parent by id).
//
// The items whose parent is the all-zero id are root candidates; the last
// one wins (each one it replaces is logged) and its children are the top
// level, the root itself is not shown. An item whose parent is not in the
// list is dropped with everything below it (counted once, logged once per
// build); of two items with one id the later one is kept. Children are sorted
// folders first, then by name (TreeNameOrder).
//
// The nodes are stored in pre-order, so a node's subtree is the index range
// [i, subtreeEnd): selecting a subtree or listing its ids walks one range,
// and a walk from the last node to the first sees every child before its
// parent. Building walks with explicit lists and no recursion, so a listing
// 10 000 levels deep builds like a flat one. A plain value: built on a
// worker, handed to the main thread.

#include "contract/response_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace quillborn::ui {

class ServerFileTree {
public:
    // The parent id of the listing's root folder.
    static constexpr const char* kRootParentId = "00000000-0000-0000-0000-000000000000";

    struct Node {
        QString id;
        QString name;
        qint64 size = 0;
        bool isFolder = false;
        int parent = -1;  // -1 for a top-level node
        int row = 0;      // among its siblings
        int subtreeEnd = 0;
    };

    ServerFileTree() = default;
    static ServerFileTree build(const QList<ServerFileItemDTO>& items);

    int size() const { return int(nodes_.size()); }
    bool isEmpty() const { return nodes_.empty(); }
    const Node& node(int index) const { return nodes_[size_t(index)]; }
    // Children of `parent` (-1: the top level), in display order.
    int childCount(int parent) const;
    int childAt(int parent, int row) const;

    // The ids of the nodes and everything below them, in pre-order.
    QStringList allIds(const std::vector<int>& nodes) const;
    std::vector<int> topLevel() const;

private:
    std::vector<Node> nodes_;
    // Children of node i are childList_[childStart_[i] .. childStart_[i + 1]).
    std::vector<int> childStart_;
    std::vector<int> childList_;
};

}  // namespace quillborn::ui
