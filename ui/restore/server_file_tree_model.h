#pragma once

// ServerFileTreeModel: the Restore tab's tree of one backup client's files,
// with the ids selected for restoring and each node's check mark.
//
// A new listing replaces the tree and selects everything in it. A node's
// mark: unchecked when its id is not selected; partial when it is a folder
// with something below it not selected (files count by their own id, folders
// by theirs and what is below); else checked. The marks come from one pass
// over the nodes from last to first (children before parents), so a toggle
// costs one walk of the tree however deep it is, and a row is told to redraw
// only when its mark changed. Main thread only; the tree itself is built on
// a worker (ServerFileTree::build).

#include "ui/components/check_mark.h"
#include "ui/restore/server_file_tree.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>
#include <vector>

namespace quillborn::ui {

class ServerFileTreeModel : public QAbstractItemModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Restore tab makes its tree.")
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY treeChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        IsFolderRole,
        SizeTextRole,
        SymbolRole,
        CheckStateRole,
    };

    explicit ServerFileTreeModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // A folder can always be opened, even when it holds nothing; a file
    // never shows what the listing put below it.
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the tree and selects all of it.
    void setTree(ServerFileTree tree);
    // No tree and nothing selected.
    void clear();
    const ServerFileTree& tree() const { return tree_; }

    // The row's check mark: a checked node is deselected with its subtree,
    // any other selected with its subtree.
    Q_INVOKABLE void toggle(const QModelIndex& index);
    void toggleNode(int node);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void selectNone();

    bool isEmpty() const { return tree_.isEmpty(); }
    int selectedCount() const { return selectedCount_; }
    // Every selected id, folders and files alike, in tree order.
    QStringList selectedIds() const;
    CheckState checkStateOf(int node) const { return CheckState(states_[size_t(node)]); }
    QModelIndex indexOfNode(int node) const;

signals:
    void selectionChanged();
    void treeChanged();

private:
    void selectRange(int first, int end, bool selected);
    void refreshCheckStates(bool announce);

    ServerFileTree tree_;
    std::vector<char> selected_;
    std::vector<char> states_;  // CheckState per node
    int selectedCount_ = 0;
};

}  // namespace quillborn::ui
