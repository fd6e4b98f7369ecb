#pragma once

// The local tree as the Backup tab shows it: without hidden entries (and so
// without anything below them) unless "Visa dolda" is on. Indexes handed to
// the invokables are this model's.

#include "ui/selection/file_tree_model.h"

#include <QtQml/qqmlregistration.h>

#include <QSortFilterProxyModel>

namespace quillborn::ui {

class HiddenEntriesFilter : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Backup tab makes its tree.")
    Q_PROPERTY(bool showHidden READ showHidden WRITE setShowHidden NOTIFY showHiddenChanged)

public:
    explicit HiddenEntriesFilter(FileTreeModel& tree, QObject* parent = nullptr);

    bool showHidden() const { return showHidden_; }
    void setShowHidden(bool show);

    // A folder can be opened while it is being listed and when it holds
    // nothing (the plain proxy would say it has no children).
    bool hasChildren(const QModelIndex& parent = {}) const override;

    // The row's check mark (FileTreeModel::toggle).
    Q_INVOKABLE void toggle(const QModelIndex& index);
    // Reads a folder whose row was opened, again when it was read before
    // (FileTreeModel::readFolder).
    Q_INVOKABLE void listFolder(const QModelIndex& index);

signals:
    void showHiddenChanged();
    // The view should open this row (see FileTreeModel::expandRequested).
    void expandRequested(const QModelIndex& index);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    FileTreeModel& tree_;
    bool showHidden_ = false;
};

}  // namespace quillborn::ui
