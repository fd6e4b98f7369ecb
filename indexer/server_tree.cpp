// The server side of a pass: the listing, its paths and the stored items.

#include "core/on_worker.h"
#include "indexer/indexer_pass.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillborn {

namespace indexing {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("Indexer")};
    return instance;
}

void subtreePositions(const QList<StoredItem>& items, const std::vector<qsizetype>& sorted, const QString& prefix,
                      std::vector<qsizetype>& into) {
    const QString below = prefix + QLatin1Char('/');
    const auto pathOf = [&items](qsizetype at) -> const QString& { return items.at(at).serverPath; };
    // Every path that starts with `prefix` sorts into one run from here.
    auto it = std::lower_bound(sorted.cbegin(), sorted.cend(), prefix,
                               [&](qsizetype at, const QString& key) { return pathOf(at) < key; });
    for (; it != sorted.cend() && pathOf(*it).startsWith(prefix); ++it) {
        if (pathOf(*it) == prefix || pathOf(*it).startsWith(below)) {
            into.push_back(*it);
        }
    }
}

}  // namespace indexing

void Indexer::Pass::markSubtreeSeen(const QString& prefix) {
    std::vector<qsizetype> positions;
    indexing::subtreePositions(listedItems, sortedPositions(), prefix, positions);
    for (const qsizetype at : positions) {
        markSeen(at);
    }
}

namespace {

// Entries of a listing by position: the folders, then the files.
class ListingEntries {
public:
    explicit ListingEntries(const FileListing& listing) : listing_(listing) {}

    qsizetype count() const { return listing_.entryCount(); }
    bool isFolder(qsizetype i) const { return i < dirCount(); }
    QByteArrayView id(qsizetype i) const { return text(i, &FileListing::Dir::id, &FileListing::File::id); }
    QByteArrayView parentId(qsizetype i) const {
        return text(i, &FileListing::Dir::parentId, &FileListing::File::parentId);
    }
    QByteArrayView name(qsizetype i) const { return text(i, &FileListing::Dir::name, &FileListing::File::name); }
    std::optional<QString> modified(qsizetype i) const {
        return listing_.optionalString(isFolder(i) ? dir(i).modified : file(i).modified);
    }
    qint64 size(qsizetype i) const { return isFolder(i) ? 0 : file(i).size; }

private:
    qsizetype dirCount() const { return qsizetype(listing_.dirs().size()); }
    const FileListing::Dir& dir(qsizetype i) const { return listing_.dirs()[std::size_t(i)]; }
    const FileListing::File& file(qsizetype i) const { return listing_.files()[std::size_t(i - dirCount())]; }
    QByteArrayView text(qsizetype i, ListingText FileListing::Dir::*d, ListingText FileListing::File::*f) const {
        return listing_.bytes(isFolder(i) ? dir(i).*d : file(i).*f);
    }

    const FileListing& listing_;
};

std::string_view view(QByteArrayView bytes) {
    return {bytes.data(), std::size_t(bytes.size())};
}

// A name that cannot stand as one path component: joined into a path it
// would land on another item's path (or on "/").
bool isValidServerName(QByteArrayView name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// The listing's entries as a tree: which entries take part, the root, and
// each entry's parent among them.
struct ListingTree {
    static constexpr qsizetype none = -1;
    qsizetype root = none;
    std::vector<bool> kept;
    std::vector<qsizetype> parent;  // none: the parent is not in the tree (or is the zero parent)
    std::vector<bool> zeroParent;
};

ListingTree buildTree(const ListingEntries& entries) {
    const qsizetype count = entries.count();
    ListingTree tree;
    tree.kept.assign(std::size_t(count), false);
    tree.parent.assign(std::size_t(count), ListingTree::none);
    tree.zeroParent.assign(std::size_t(count), false);
    const QByteArray zero = Indexer::zeroParentId().toUtf8();

    // One item per id: the first entry keeps it. A second row with the same
    // id could not be stored, and its path would be a guess.
    std::unordered_map<std::string_view, qsizetype> byId;
    byId.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        if (!byId.emplace(view(entries.id(i)), i).second) {
            indexing::logger().error(QStringLiteral("Duplicate filelist id, later entry left out: id=%1"),
                                     {log::pub(QString::fromUtf8(entries.id(i)))});
            continue;
        }
        tree.kept[std::size_t(i)] = true;
        tree.zeroParent[std::size_t(i)] = entries.parentId(i) == zero;
        if (entries.isFolder(i) && tree.zeroParent[std::size_t(i)]) {
            tree.root = i;
        }
    }
    // The root's own name never enters a path.
    for (qsizetype i = 0; i < count; ++i) {
        if (tree.kept[std::size_t(i)] && i != tree.root && !isValidServerName(entries.name(i))) {
            indexing::logger().error(QStringLiteral("Filelist entry with an invalid name left out: id=%1"),
                                     {log::pub(QString::fromUtf8(entries.id(i)))});
            tree.kept[std::size_t(i)] = false;
            byId.erase(view(entries.id(i)));
        }
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (tree.kept[std::size_t(i)] && !tree.zeroParent[std::size_t(i)]) {
            const auto found = byId.find(view(entries.parentId(i)));
            tree.parent[std::size_t(i)] = found == byId.end() ? ListingTree::none : found->second;
        }
    }
    return tree;
}

// Server paths of the tree's entries: "/" for the root, "/a/b" below it,
// "/<orphan>/..." when the parent chain does not reach the root.
class ServerPaths {
public:
    ServerPaths(const ListingEntries& entries, const ListingTree& tree)
        : entries_(entries),
          tree_(tree),
          names_(std::size_t(entries.count())),
          resolved_(std::size_t(entries.count())) {}

    // The entry's name as text, decoded once: the item and its children's
    // paths share it.
    const QString& nameOf(qsizetype item) {
        QString& name = names_[std::size_t(item)];
        if (name.isNull()) {
            name = QString::fromUtf8(entries_.name(item));
        }
        return name;
    }

    QString of(qsizetype item) {
        if (item == tree_.root) {
            return QStringLiteral("/");
        }
        const QString orphanPrefix = QStringLiteral("/<orphan>/");
        std::vector<qsizetype> chain;
        qsizetype current = item;
        // A chain holds each entry at most once; a longer one is a cycle.
        const qsizetype bound = entries_.count() + 1;
        for (qsizetype step = 0; step <= bound; ++step) {
            if (current == tree_.root || !resolved_[std::size_t(current)].isNull()) {
                if (chain.empty()) {
                    return resolved_[std::size_t(current)];
                }
                // Built in one block: a listing's every path is made here.
                const QString& base = current == tree_.root ? QString() : resolved_[std::size_t(current)];
                qsizetype length = base.size();
                for (const qsizetype link : chain) {
                    length += 1 + nameOf(link).size();
                }
                QString path;
                path.reserve(length);
                path += base;
                for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                    path += QLatin1Char('/');
                    path += nameOf(*it);
                }
                resolved_[std::size_t(item)] = path;
                return path;
            }
            chain.push_back(current);
            if (tree_.zeroParent[std::size_t(current)]) {
                return orphanPrefix + joinedNames(chain);
            }
            current = tree_.parent[std::size_t(current)];
            if (current == ListingTree::none) {
                return orphanPrefix + QString::fromUtf8(entries_.id(item));
            }
        }
        indexing::logger().error(QStringLiteral("Filelist parent chain does not end (cycle): id=%1"),
                                 {log::pub(QString::fromUtf8(entries_.id(item)))});
        return orphanPrefix + QString::fromUtf8(entries_.id(item));
    }

private:
    QString joinedNames(const std::vector<qsizetype>& chain) const {
        QStringList names;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            names.append(QString::fromUtf8(entries_.name(*it)));
        }
        return names.join(QLatin1Char('/'));
    }

    const ListingEntries& entries_;
    const ListingTree& tree_;
    std::vector<QString> names_;
    // Root-anchored paths found so far: listing order mostly puts a parent
    // before its children, so each entry costs one step.
    std::vector<QString> resolved_;
};

// The listing's tables and stored items, built on a worker: for a large
// listing this is too much work for one turn of the main thread.
struct ServerTree {
    QString rootId;
    indexing::ListedPaths byPath;
    QList<StoredItem> items;
};

ServerTree buildServerTree(const FileListing& listing, const QString& clientId) {
    const ListingEntries entries(listing);
    const ListingTree tree = buildTree(entries);
    if (tree.root == ListingTree::none) {
        throw IndexerError::malformedServerResponse(
            QStringLiteral("No root folder found in filelist (no entry with parentId == zero UUID)"));
    }
    ServerTree pass;
    pass.rootId = QString::fromUtf8(entries.id(tree.root));
    const qsizetype count = entries.count();
    pass.byPath.reserve(count);
    pass.items.reserve(count);
    // Each id once as text: a parent id shares its folder's.
    std::vector<QString> ids(static_cast<std::size_t>(count));
    auto idOf = [&](qsizetype i) -> const QString& {
        QString& id = ids[std::size_t(i)];
        if (id.isNull()) {
            id = QString::fromUtf8(entries.id(i));
        }
        return id;
    };
    ServerPaths paths(entries, tree);
    for (qsizetype i = 0; i < count; ++i) {
        if (!tree.kept[std::size_t(i)]) {
            continue;
        }
        const qsizetype parent = tree.parent[std::size_t(i)];
        StoredItem item{idOf(i),
                        parent == ListingTree::none ? QString::fromUtf8(entries.parentId(i)) : idOf(parent),
                        paths.nameOf(i),
                        paths.of(i),
                        entries.size(i),
                        entries.modified(i).value_or(QString()),
                        entries.isFolder(i),
                        clientId};
        pass.items.append(std::move(item));
        pass.byPath.insert(pass.items, pass.items.size() - 1);
    }
    return pass;
}

}  // namespace

QCoro::Task<void> Indexer::fetchServerTree(Pass& pass, CancellationToken cancel) {
    FileListing fetched = co_await filesAPI_->fileListing(folderId_, cancel);
    auto build = [listing = std::move(fetched), clientId = clientId_](const std::atomic<bool>&) {
        return buildServerTree(listing, clientId);
    };
    ServerTree tree = co_await onWorker(*walk_.workers, std::move(build), cancel);
    pass.rootId = std::move(tree.rootId);
    pass.byPath = std::move(tree.byPath);
    pass.listedItems = std::move(tree.items);
}

}  // namespace quillborn
