#pragma once

// FileTreeModel: the local folder tree in which the user ticks what to back
// up, and the staged selection behind the ticks.
//
// The top level is the home folder, then the mounted volumes
// (VolumeProvider), rebuilt whenever a volume is mounted or unmounted; a
// root that stays keeps its node, with what was listed below it. A folder is
// listed each time it is opened, on a worker thread (a dead network mount
// blocks that worker, never the window): the first listing puts its
// children in, a later one adds and removes what changed. A folder read
// empty has no children to offer. Listings never follow symbolic links.
//
// Ticks are staged: `selectedPaths` is what the tree shows, `committedPaths`
// what the service backs up. A tick makes a bookmark of the path (on a
// worker) to send with its addition. commitStagedChanges sends the removals,
// then the additions with their bookmarks, then asks for the service's list,
// which becomes the truth; ticks made while it ran stay staged.
//
// Every node's check mark follows `selectedPaths` (PathSelection::stateOf);
// a node is told to redraw only when its mark changed. Hidden entries are in
// the model; the view filters them (HiddenEntriesFilter). Main thread only.

#include "contract/response_records.h"
#include "core/log.h"
#include "ui/components/check_mark.h"
#include "ui/selection/local_folders.h"
#include "ui/selection/path_selection.h"

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QAbstractItemModel>
#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillborn::platform {
class VolumeMonitor;
}

namespace quillborn::app {
class DaemonManager;
}

namespace quillborn::ui {

// The selections' local paths in the service's order: a tree follows the
// service only when this list changes, not when another field of a
// selection does.
QStringList orderedLocalPaths(const QList<SelectionDTO>& selections);

class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Backup tab makes its tree.")
    // Paths ticked or unticked and not yet with the service.
    Q_PROPERTY(int pendingChangeCount READ pendingChangeCount NOTIFY stagingChanged)
    Q_PROPERTY(bool isCommitting READ isCommitting NOTIFY isCommittingChanged)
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

    using BookmarkMaker = std::function<std::optional<QByteArray>(const QString& path)>;

    struct Options {
        QString homePath;
        std::shared_ptr<const VolumeProvider> volumes;
        // Mount and unmount notifications; none: the roots are built once.
        platform::VolumeMonitor* volumeMonitor = nullptr;
        // Runs on a worker; nothing when no bookmark can be made.
        BookmarkMaker makeBookmark;
        QThreadPool* workers = nullptr;  // required
        // How long a commit waits for a tick's bookmark before it sends the
        // path without one (the tick's disk may hang).
        std::chrono::milliseconds bookmarkWait{5000};
    };

    // The running system: the user's home folder, the kernel's mount table
    // and the platform's bookmarks, with the program's `workers`.
    static Options systemOptions(QThreadPool& workers, platform::VolumeMonitor* volumeMonitor);

    explicit FileTreeModel(Options options, QObject* parent = nullptr);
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

    // --- the tree
    // Builds the top level again from the home folder and the volumes, then
    // opens the home folder (expandRequested) and lists it.
    Q_INVOKABLE void rebuildRoots();
    // The row's check mark: ticks an unchecked node; unticks a checked or
    // partial one with everything ticked below it.
    Q_INVOKABLE void toggle(const QModelIndex& index);
    void togglePath(const QString& path);

    // --- staging
    // The service's selection becomes committed and staged; builds the roots
    // the first time.
    void loadSelections(const QList<SelectionDTO>& selections);
    // A changed service selection; replaces the staged ticks only when
    // nothing is staged.
    void syncCommittedSelections(const QList<SelectionDTO>& selections);
    Q_INVOKABLE void revertStagedChanges();
    // Never throws; a second call while one runs does nothing.
    QCoro::Task<void> commitStagedChanges(app::DaemonManager& manager);

    int rootCount() const { return int(roots_.size()); }
    int pendingChangeCount() const;
    bool isCommitting() const { return isCommitting_; }
    bool stagingDirty() const { return stagingDirty_; }
    const QSet<QString>& selectedPaths() const { return selected_.paths(); }
    const QSet<QString>& committedPaths() const { return committed_; }
    const QHash<QString, QByteArray>& pendingBookmarks() const { return pendingBookmarks_; }
    // Nothing is being read on a worker: no roots, listing or bookmark.
    bool isIdle() const { return rebuildsInProgress_ == 0 && listingsInProgress_ == 0 && bookmarkJobs_.isEmpty(); }

    // The node at `path` among the listed ones (the first, when a volume is
    // mounted inside another); invalid when none is.
    QModelIndex indexOfPath(const QString& path) const;
    QStringList rootPaths() const;

signals:
    void stagingChanged();
    void isCommittingChanged();
    void rootsChanged();
    // The view should open this row (the home folder after each rebuild).
    void expandRequested(const QModelIndex& index);
    // A folder's listing is in the model (its children are checked).
    void folderListed(const QString& path);
    // A tick's bookmark is made, or was given up.
    void bookmarkSettled(const QString& path);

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
    void refreshBelow(Node* node, bool selectedAbove);
    void refreshNodes(std::vector<std::unique_ptr<Node>>& nodes, Node* parent, bool selectedAbove);
    void setSelected(QSet<QString> paths);
    void setStagingDirty(bool dirty);
    void setCommitting(bool committing);
    void startBookmark(const QString& path);
    void dropBookmark(const QString& path);
    QCoro::Task<std::optional<QByteArray>> bookmarkFor(QString path);

    Options options_;
    log::Logger log_;
    std::vector<std::unique_ptr<Node>> roots_;
    quint64 rootsSerial_ = 0;
    int rebuildsInProgress_ = 0;
    int listingsInProgress_ = 0;

    PathSelection selected_;
    QSet<QString> committed_;
    QHash<QString, QByteArray> pendingBookmarks_;
    // The bookmark being made for a tick, by path; a newer tick of the same
    // path replaces it and the older result is dropped.
    QHash<QString, quint64> bookmarkJobs_;
    quint64 bookmarkSerial_ = 0;
    bool stagingDirty_ = false;
    bool isCommitting_ = false;
};

}  // namespace quillborn::ui
