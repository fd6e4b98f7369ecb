#pragma once

// FileTreeModel: the local folder tree in which the user ticks what to back
// up, with the check marks of a SelectionStaging's ticks.
//
// The top level is the home folder, then the mounted volumes
// (VolumeProvider), rebuilt whenever a volume is mounted or unmounted; a
// root that stays keeps its node, with what was listed below it. A folder is
// listed each time it is opened, on a worker thread (a dead network mount
// blocks that worker, never the window): the first listing puts its
// children in, a later one adds and removes what changed. A folder read
// empty has no children to offer. Listings never follow symbolic links.
//
// A row's tick goes to the staging; every node's check mark follows the
// staging's `selectedPaths` (PathSelection::stateOf), and a node is told to
// redraw only when its mark changed. Hidden entries are in the model; the
// view filters them (HiddenEntriesFilter). Main thread only.

#include "core/log.h"
#include "ui/selection/local_folders.h"
#include "ui/selection/selection_staging.h"

#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>
#include <QHash>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <vector>

namespace quillborn::platform {
class VolumeMonitor;
}

namespace quillborn::ui {

class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Backup tab makes its tree.")
    Q_PROPERTY(int rootCount READ rootCount NOTIFY rootsChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        PathRole,
        IsFolderRole,
        IsHiddenRole,
        SizeTextRole,
        SymbolRole,
        CheckStateRole,
    };

    struct Options {
        QString homePath;
        std::shared_ptr<const VolumeProvider> volumes;
        // Mount and unmount notifications; none: the roots are built once.
        platform::VolumeMonitor* volumeMonitor = nullptr;
        QThreadPool* workers = nullptr;  // required
    };

    // The tree shows `staging`'s ticks and hands it the rows' ticks.
    FileTreeModel(Options options, SelectionStaging& staging, QObject* parent = nullptr);
    ~FileTreeModel() override;

    // QAbstractItemModel: one column; a folder has children until it is
    // read and found empty.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    // Starts the folder's listing (once per node).
    void fetchMore(const QModelIndex& parent) override;
    // Reads the folder, or reads it again when it was read before: what was
    // made since comes in and what went goes out, while what stays keeps
    // its node (its tick and what is listed below it).
    void readFolder(const QModelIndex& index);

    // Builds the top level again from the home folder and the volumes, then
    // opens the home folder (expandRequested) and lists it.
    Q_INVOKABLE void rebuildRoots();
    // Builds the top level the first time it is asked for.
    void buildRootsOnce();
    // The row's check mark: ticks an unchecked node; unticks a checked or
    // partial one with everything ticked below it (SelectionStaging::togglePath).
    Q_INVOKABLE void toggle(const QModelIndex& index);

    int rootCount() const { return int(roots_.size()); }
    // Nothing is being read on a worker: no roots, no listing.
    bool isIdle() const { return rebuildsInProgress_ == 0 && listingsInProgress_ == 0; }

    // The node at `path` among the listed ones (the first, when a volume is
    // mounted inside another); invalid when none is.
    QModelIndex indexOfPath(const QString& path) const;
    QStringList rootPaths() const;

signals:
    void rootsChanged();
    // The view should open this row (the home folder after each rebuild).
    void expandRequested(const QModelIndex& index);
    // A folder's listing is in the model (its children are checked).
    void folderListed(const QString& path);

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    const std::vector<std::unique_ptr<Node>>& siblingsOf(const Node* node) const;

    void applyRoots(quint64 serial, const std::optional<QStringList>& volumes);
    void startListing(Node* node);
    void applyListing(Node* node, std::optional<QList<LocalEntry>> entries);
    void mergeListing(Node* node, QList<LocalEntry> entries);
    std::unique_ptr<Node> newChild(LocalEntry entry, Node* parent, int row) const;
    void refreshCheckStates();

    Options options_;
    SelectionStaging& staging_;
    log::Logger log_;
    std::vector<std::unique_ptr<Node>> roots_;
    quint64 rootsSerial_ = 0;
    int rebuildsInProgress_ = 0;
    int listingsInProgress_ = 0;
};

}  // namespace quillborn::ui
