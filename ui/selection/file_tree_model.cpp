/*
 * Presents a lazily read folder tree as an item model whose check marks are computed from the
 * ticks held in a SelectionStaging. Volume lists and folder listings are read on the worker pool
 * and handed back through deliverFromWorker; the apply and merge steps then change the rows. A
 * tick goes the other way: toggle passes the path to the staging, whose stagingChanged signal
 * leads to refreshCheckStates. Model indexes carry raw node pointers, so a change of rows has to
 * keep each node's `row` equal to its place and stay between the matching begin and end calls.
 */
#include "ui/selection/file_tree_model.h"

#include "platform/volume_monitor.h"
#include "ui/components/byte_count_format.h"
#include "ui/components/check_mark.h"
#include "ui/components/tree_order.h"
#include "ui/components/worker_delivery.h"

#include <algorithm>

namespace quillborn::ui {

// Nodes are held through unique_ptr so that each keeps its address when its vector grows or
// shifts, since model indexes and running listings point at it.
struct FileTreeModel::Node {
    // Listing covers a repeated reading as well as the first. A failed reading also ends in
    // Listed, with `unreadable` set.
    enum class Listing { NotListed, Listing, Listed };

    QString path;
    QString name;
    bool isFolder = false;
    bool isHidden = false;
    qint64 size = 0;
    CheckState checkState = CheckState::Unchecked;
    Listing listing = Listing::NotListed;
    // Its last reading failed: it keeps its expander, to be read again.
    bool unreadable = false;
    std::vector<std::unique_ptr<Node>> children;
    // Null for a top-level node. indexOf uses `row` without searching, so code that inserts,
    // erases or moves siblings must renumber them.
    Node* parent = nullptr;
    int row = 0;
    // A listing that arrives after its node went (its volume was unmounted)
    // finds this expired.
    std::shared_ptr<char> alive = std::make_shared<char>();
};

namespace {

// "/Volumes/Disk/" gives "Disk", as empty sections are skipped. "/" has no component at all and is
// returned whole, so that the row still has a name.
QString lastComponent(const QString& path) {
    const QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return name.isEmpty() ? path : name;
}

// Listed on a worker: the entries in the trees' order.
std::optional<QList<LocalEntry>> sortedListing(const QString& path) {
    std::optional<QList<LocalEntry>> entries = listLocalFolder(path);
    // A failed reading passes through as nullopt, which applyListing keeps apart from an empty
    // folder. The order made here is the one mergeListing relies on.
    if (entries) {
        const TreeNameOrder order;
        std::sort(entries->begin(), entries->end(), [&](const LocalEntry& a, const LocalEntry& b) {
            return order.lessThan(a.isFolder, a.name, b.isFolder, b.name);
        });
    }
    return entries;
}

}  // namespace

// `staging` is held by reference and must outlive the model. Nothing is read yet: the top level
// stays empty until buildRootsOnce, rebuildRoots or a mount or unmount notice.
FileTreeModel::FileTreeModel(Options options, SelectionStaging& staging, QObject* parent)
    : QAbstractItemModel(parent),
      options_(std::move(options)),
      staging_(staging),
      log_(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("FileTreeModel")) {
    Q_ASSERT(options_.workers);
    connect(&staging_, &SelectionStaging::stagingChanged, this, &FileTreeModel::refreshCheckStates);
    if (options_.volumeMonitor) {
        connect(options_.volumeMonitor, &platform::VolumeMonitor::volumeMounted, this, &FileTreeModel::rebuildRoots);
        connect(options_.volumeMonitor, &platform::VolumeMonitor::volumeUnmounted, this, &FileTreeModel::rebuildRoots);
    }
}

// Defined here because Node is incomplete in the header, and destroying the unique_ptrs needs its
// full type.
FileTreeModel::~FileTreeModel() = default;

// --- the item model

FileTreeModel::Node* FileTreeModel::nodeOf(const QModelIndex& index) const {
    // Null stands for the top level, which has no node of its own; callers have to handle it
    // apart.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex FileTreeModel::indexOf(const Node* node) const {
    return node ? createIndex(node->row, 0, const_cast<Node*>(node)) : QModelIndex();
}

const std::vector<std::unique_ptr<FileTreeModel::Node>>& FileTreeModel::siblingsOf(const Node* node) const {
    return node->parent ? node->parent->children : roots_;
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* owner = nodeOf(parent);
    const auto& nodes = owner ? owner->children : roots_;
    if (column != 0 || row < 0 || row >= int(nodes.size())) {
        return {};
    }
    return createIndex(row, 0, nodes[row].get());
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
    const Node* node = nodeOf(child);
    // A top-level node has a null parent, which indexOf turns into the invalid index that Qt takes
    // for the top level.
    return node ? indexOf(node->parent) : QModelIndex();
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
    const Node* owner = nodeOf(parent);
    return owner ? int(owner->children.size()) : int(roots_.size());
}

int FileTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool FileTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* owner = nodeOf(parent);
    if (!owner) {
        return !roots_.empty();
    }
    // A folder not read yet (or not readable) may hold something; a read,
    // empty one offers nothing to open.
    return owner->isFolder
           && (owner->listing != Node::Listing::Listed || owner->unreadable || !owner->children.empty());
}

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
    const Node* node = nodeOf(index);
    if (!node) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return node->name;
    case PathRole:
        return node->path;
    case IsFolderRole:
        return node->isFolder;
    case IsHiddenRole:
        return node->isHidden;
    case SizeTextRole:
        return fileSizeText(node->size, node->isFolder);
    case SymbolRole:
        return fileTypeSymbol(node->name, node->isFolder, FileTypeTable::LocalFiles);
    case CheckStateRole:
        return int(node->checkState);
    default:
        return {};
    }
}

QHash<int, QByteArray> FileTreeModel::roleNames() const {
    return {
        {NameRole, "name"},         {PathRole, "path"},     {IsFolderRole, "isFolder"},     {IsHiddenRole, "isHidden"},
        {SizeTextRole, "sizeText"}, {SymbolRole, "symbol"}, {CheckStateRole, "checkState"},
    };
}

bool FileTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* node = nodeOf(parent);
    // Both Listing and Listed answer no, so a view that fetches by itself reads a folder once and
    // does not keep retrying a failed one. Reading again goes through readFolder, as startListing
    // itself does not refuse a listed folder.
    return node && node->isFolder && node->listing == Node::Listing::NotListed;
}

void FileTreeModel::fetchMore(const QModelIndex& parent) {
    if (Node* node = nodeOf(parent)) {
        startListing(node);
    }
}

QModelIndex FileTreeModel::indexOfPath(const QString& path) const {
    // Descends only into nodes that `path` lies under, so unrelated branches are skipped. A whole
    // level is compared before the levels below it: with roots /h and /h/V, the path /h/V finds
    // the second root, not a child V listed under /h.
    std::vector<const std::vector<std::unique_ptr<Node>>*> pending{&roots_};
    while (!pending.empty()) {
        const auto* nodes = pending.back();
        pending.pop_back();
        for (const auto& node : *nodes) {
            if (node->path == path) {
                return indexOf(node.get());
            }
            if (isSameOrDescendantPath(path, node->path)) {
                pending.push_back(&node->children);
            }
        }
    }
    return {};
}

QStringList FileTreeModel::rootPaths() const {
    QStringList paths;
    for (const auto& root : roots_) {
        paths.append(root->path);
    }
    return paths;
}

// --- roots

void FileTreeModel::buildRootsOnce() {
    // The serial rises when a rebuild is asked for, not when it is delivered, so a second call
    // made while the first reading is still running starts nothing.
    if (rootsSerial_ == 0) {
        rebuildRoots();
    }
}

void FileTreeModel::rebuildRoots() {
    // Each rebuild carries its own number and applyRoots drops a result whose number is no longer
    // the latest. If rebuild 2 is asked for while 1 is still reading, 1 is ignored whichever
    // arrives first.
    const quint64 serial = ++rootsSerial_;
    ++rebuildsInProgress_;
    // The worker gets its own shared reference and so does not reach into the model's options from
    // another thread.
    std::shared_ptr<const VolumeProvider> volumes = options_.volumes;
    deliverFromWorker(
        *options_.workers, this,
        [volumes]() -> std::optional<QStringList> {
            // Having no provider counts as having no volumes, not as a failed reading, so
            // applyRoots logs no error for it.
            return volumes ? volumes->browsableVolumes() : std::optional<QStringList>(QStringList());
        },
        [this, serial](std::optional<QStringList> found) {
            // Counted down before the serial is checked, so that a superseded reading does not
            // keep isIdle false.
            --rebuildsInProgress_;
            applyRoots(serial, found);
        });
}

void FileTreeModel::applyRoots(quint64 serial, const std::optional<QStringList>& volumes) {
    if (serial != rootsSerial_) {
        return;  // a later mount or unmount asked again; its reading wins
    }
    // Home always comes first, and `seen` starts with it so that a volume at the same path does
    // not give a second root.
    QStringList paths{options_.homePath};
    QSet<QString> seen{options_.homePath};
    // Without a volume list `paths` holds the home folder alone, and the loop below removes the
    // other roots.
    if (!volumes) {
        log_.error(QStringLiteral("rebuildRoots: mountedVolumeURLs returned nil"));
    } else {
        for (const QString& volume : *volumes) {
            if (!seen.contains(volume)) {
                seen.insert(volume);
                paths.append(volume);
            }
        }
    }

    // Roots that stay keep their nodes (and what was listed below them);
    // the others go with everything below them.
    for (int row = int(roots_.size()) - 1; row >= 0; --row) {
        if (!seen.contains(roots_[row]->path)) {
            beginRemoveRows({}, row, row);
            roots_.erase(roots_.begin() + row);
            for (int later = row; later < int(roots_.size()); ++later) {
                roots_[later]->row = later;
            }
            endRemoveRows();
        }
    }
    // On reaching `row`, the rows before it already match `paths`. Each pass puts the right root
    // in place by leaving, moving or inserting it, and as the roots not in `paths` are gone, both
    // lists are equal at the end.
    for (int row = 0; row < int(paths.size()); ++row) {
        if (row < int(roots_.size()) && roots_[row]->path == paths[row]) {
            continue;
        }
        const auto existing = std::find_if(roots_.begin() + row, roots_.end(),
                                           [&](const auto& root) { return root->path == paths[row]; });
        const bool moving = existing != roots_.end();
        if (moving) {
            const int from = int(existing - roots_.begin());
            // The search began at `row` and that row did not match, so a move always goes upwards
            // and the target row needs no adjustment. With roots H, A, B and paths H, B, A, row 1
            // moves B from 2 to 1, and row 2 then matches.
            beginMoveRows({}, from, from, {}, row);
            std::unique_ptr<Node> moved = std::move(*existing);
            roots_.erase(existing);
            roots_.insert(roots_.begin() + row, std::move(moved));
        } else {
            auto node = std::make_unique<Node>();
            node->path = paths[row];
            node->name = lastComponent(paths[row]);
            node->isFolder = true;
            beginInsertRows({}, row, row);
            roots_.insert(roots_.begin() + row, std::move(node));
        }
        // Must be done before the end call, whose signal lets views ask for parents and indexes
        // that are built from `row`.
        for (int later = row; later < int(roots_.size()); ++later) {
            roots_[later]->row = later;
        }
        moving ? endMoveRows() : endInsertRows();
    }
    log_.info(QStringLiteral("rebuildRoots: %1 roots, %2 volumes"),
              {log::pub(qint64(roots_.size())), log::pub(qint64(roots_.size()) - 1)});
    emit rootsChanged();

    if (!roots_.empty()) {
        Node* home = roots_.front().get();
        // Started before expandRequested is sent: the node is then already in the Listing state,
        // so a view that answers by reading the folder does not start a second listing.
        startListing(home);
        emit expandRequested(indexOf(home));
    }
    // New roots were inserted with the default unchecked mark and get their real one here.
    refreshCheckStates();
}

// --- listing

void FileTreeModel::readFolder(const QModelIndex& index) {
    if (Node* node = nodeOf(index)) {
        startListing(node);
    }
}

void FileTreeModel::startListing(Node* node) {
    // A folder read before is read again: what was made or removed since
    // shows when it is opened again.
    if (!node->isFolder || node->listing == Node::Listing::Listing) {
        return;
    }
    // Set before the work is queued, so a further request for this folder is turned away until
    // applyListing has run.
    node->listing = Node::Listing::Listing;
    ++listingsInProgress_;
    // The raw `node` pointer may dangle by the time the result arrives. The weak reference expires
    // together with the node, and the pointer is used only after that check. The path is copied
    // for the worker for the same reason.
    std::weak_ptr<char> alive = node->alive;
    deliverFromWorker(
        *options_.workers, this, [path = node->path] { return sortedListing(path); },
        [this, alive, node](std::optional<QList<LocalEntry>> entries) {
            // Counted down even when the node has gone, or isIdle would stay false for good.
            --listingsInProgress_;
            if (!alive.expired()) {
                applyListing(node, std::move(entries));
            }
        });
}

std::unique_ptr<FileTreeModel::Node> FileTreeModel::newChild(LocalEntry entry, Node* parent, int row) const {
    // A child lies below something ticked when its folder is ticked or lies
    // below something ticked itself.
    const PathSelection& selected = staging_.selection();
    // With /h/A ticked, a new child /h/A/x has `selectedAbove` true through its parent. Computing
    // the mark now gives the row its right state on insertion, without a walk over the whole tree.
    const bool selectedAbove = selected.contains(parent->path) || selected.hasSelectedAbove(parent->path);
    auto child = std::make_unique<Node>();
    child->path = std::move(entry.path);
    child->name = std::move(entry.name);
    child->isFolder = entry.isFolder;
    child->isHidden = entry.isHidden;
    child->size = entry.size;
    child->parent = parent;
    child->row = row;
    child->checkState = selected.stateOf(child->path, child->isFolder, selectedAbove);
    return child;
}

void FileTreeModel::applyListing(Node* node, std::optional<QList<LocalEntry>> entries) {
    // Set after a failure too. `unreadable` then keeps the expander, and a later readFolder can
    // try again.
    node->listing = Node::Listing::Listed;
    node->unreadable = !entries;
    // An unreadable folder keeps what it showed (nothing, the first time).
    if (entries && node->children.empty() && !entries->isEmpty()) {
        std::vector<std::unique_ptr<Node>> children;
        children.reserve(entries->size());
        for (LocalEntry& entry : *entries) {
            children.push_back(newChild(std::move(entry), node, int(children.size())));
        }
        // The children are built before this call, so the model changes in a single step between
        // begin and end.
        beginInsertRows(indexOf(node), 0, int(children.size()) - 1);
        node->children = std::move(children);
        endInsertRows();
    } else if (entries) {
        mergeListing(node, std::move(*entries));
    }
    // The row's expander follows whether the folder holds anything.
    const QModelIndex index = indexOf(node);
    emit dataChanged(index, index);
    emit folderListed(node->path);
}

void FileTreeModel::mergeListing(Node* node, QList<LocalEntry> entries) {
    // Both lists are in the tree's order, so once the children that went
    // (or turned from file to folder) are out, the others stand in the new
    // listing's order and the new entries go in at their places. A child
    // that stays keeps its node, its tick and what is listed below it.
    QHash<QString, bool> present;
    // Maps each path to whether it is a folder now, so that one lookup tells both whether a child
    // is still there and whether it changed its kind.
    for (const LocalEntry& entry : entries) {
        present.insert(entry.path, entry.isFolder);
    }
    const QModelIndex parent = indexOf(node);
    std::vector<std::unique_ptr<Node>>& children = node->children;
    const auto renumberFrom = [&](int first) {
        for (int row = first; row < int(children.size()); ++row) {
            children[row]->row = row;
        }
    };
    // A path that turned from file to folder, or back, is removed here although it is still
    // listed; the loop below then inserts it as a fresh node. Going from the last row up keeps the
    // rows still to be checked in place.
    for (int row = int(children.size()) - 1; row >= 0; --row) {
        const auto kept = present.constFind(children[row]->path);
        if (kept == present.cend() || kept.value() != children[row]->isFolder) {
            beginRemoveRows(parent, row, row);
            children.erase(children.begin() + row);
            renumberFrom(row);
            endRemoveRows();
        }
    }
    // With children A, C and entries A, B, C: row 0 matches, row 1 holds C and so B is inserted
    // there, and row 2 then matches C.
    for (int row = 0; row < int(entries.size()); ++row) {
        if (row < int(children.size()) && children[row]->path == entries[row].path) {
            continue;
        }
        beginInsertRows(parent, row, row);
        // Moving the entry out is harmless, because the loop does not come back to an earlier row.
        children.insert(children.begin() + row, newChild(std::move(entries[row]), node, row));
        renumberFrom(row);
        endInsertRows();
    }
}

// --- check marks

void FileTreeModel::refreshCheckStates() {
    const PathSelection& selected = staging_.selection();
    // One set of siblings still to be visited. The pointers lead into the live tree, so nothing
    // connected to dataChanged may add or remove rows during the walk.
    struct Level {
        std::vector<std::unique_ptr<Node>>* nodes;
        Node* parent;
        bool selectedAbove;  // for the children of `parent`
    };
    std::vector<Level> pending{{&roots_, nullptr, false}};
    while (!pending.empty()) {
        // Copied, since the push_back below may move the stack's storage.
        const Level level = pending.back();
        pending.pop_back();
        int first = -1;
        int last = -1;
        for (const auto& node : *level.nodes) {
            // Roots have no parent node to inherit from, so the selection is asked about the paths
            // above them. Deeper nodes reuse the answer worked out on the way down.
            const bool above = level.parent ? level.selectedAbove : selected.hasSelectedAbove(node->path);
            const CheckState state = selected.stateOf(node->path, node->isFolder, above);
            if (state != node->checkState) {
                node->checkState = state;
                // The changed rows of one level are reported as a single range from first to last:
                // changes in rows 2 and 5 announce 2 to 5, including the unchanged rows between.
                first = first < 0 ? node->row : first;
                last = node->row;
            }
            if (!node->children.empty()) {
                // A ticked node makes everything below it count as selected above, and that stays
                // true for all deeper levels.
                pending.push_back({&node->children, node.get(), above || selected.contains(node->path)});
            }
        }
        if (first >= 0) {
            const QModelIndex parent = indexOf(level.parent);
            emit dataChanged(index(first, 0, parent), index(last, 0, parent), {CheckStateRole});
        }
    }
}

// --- ticks

void FileTreeModel::toggle(const QModelIndex& index) {
    if (const Node* node = nodeOf(index)) {
        // No mark is set here. The new state comes back through stagingChanged, which also updates
        // the marks of the folders above and below.
        staging_.togglePath(node->path);
    }
}

}  // namespace quillborn::ui
