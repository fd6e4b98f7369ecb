// The server side of a pass: the listing, its paths and the stored items.

#include "indexer/indexer_pass.h"

#include "core/on_worker.h"

#include <algorithm>

namespace quillborn {

namespace indexing {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("Indexer")};
    return instance;
}

void markSubtreeSeen(const QStringList& sortedPaths, const QString& prefix, QSet<QString>& seen) {
    const QString below = prefix + QLatin1Char('/');
    // Every path that starts with `prefix` sorts into one run from here.
    for (auto it = std::lower_bound(sortedPaths.cbegin(), sortedPaths.cend(), prefix);
         it != sortedPaths.cend() && it->startsWith(prefix); ++it) {
        if (*it == prefix || it->startsWith(below)) {
            seen.insert(*it);
        }
    }
}

QString serverPath(const QString& itemId, const QString& rootId, const QHash<QString, QString>& names,
                   const QHash<QString, QString>& parents, QHash<QString, QString>* resolved) {
    if (itemId == rootId) {
        return QStringLiteral("/");
    }
    const QString orphanPrefix = QStringLiteral("/<orphan>/");
    // Listing order puts a parent before its children: one step from a
    // resolved parent (or the root) with no list to build.
    if (resolved && !resolved->contains(itemId)) {
        const auto name = names.constFind(itemId);
        const auto parent = parents.constFind(itemId);
        if (name != names.cend() && parent != parents.cend() && *parent != Indexer::zeroParentId()) {
            QString path;
            if (*parent == rootId) {
                path = QLatin1Char('/') + *name;
            } else if (const auto base = resolved->constFind(*parent); base != resolved->cend()) {
                path = *base + QLatin1Char('/') + *name;
            }
            if (!path.isNull()) {
                resolved->insert(itemId, path);
                return path;
            }
        }
    }
    QStringList collected;
    QString current = itemId;
    // A chain can hold each entry at most once; a longer one is a cycle.
    const qsizetype bound = names.size() + 1;
    for (qsizetype step = 0; step <= bound; ++step) {
        const auto known = resolved ? resolved->constFind(current) : QHash<QString, QString>::const_iterator();
        if (current == rootId || (resolved && known != resolved->cend())) {
            if (collected.isEmpty()) {
                return *known;  // the same id listed twice
            }
            std::reverse(collected.begin(), collected.end());
            const QString base = current == rootId ? QString() : *known;
            QString path = base + QLatin1Char('/') + collected.join(QLatin1Char('/'));
            if (resolved) {
                resolved->insert(itemId, path);
            }
            return path;
        }
        const auto name = names.constFind(current);
        if (name == names.cend()) {
            return orphanPrefix + itemId;
        }
        collected.append(*name);
        const auto parent = parents.constFind(current);
        if (parent == parents.cend() || *parent == Indexer::zeroParentId()) {
            std::reverse(collected.begin(), collected.end());
            return orphanPrefix + collected.join(QLatin1Char('/'));
        }
        current = *parent;
    }
    logger().error(QStringLiteral("Filelist parent chain does not end (cycle): id=%1"), {log::pub(itemId)});
    return orphanPrefix + itemId;
}

}  // namespace indexing

namespace {

// The listing's tables and stored items, built on a worker: for a large
// listing this is too much work for one turn of the main thread.
struct ServerTree {
    QString rootId;
    QHash<QString, QString> parents;
    QHash<QString, QString> names;
    QHash<QString, StoredItem> byPath;
    QList<StoredItem> items;
};

ServerTree buildServerTree(const BackupFilelistResponse& listing, const QString& clientId) {
    ServerTree pass;
    const qsizetype entryCount = listing.dirs.size() + listing.files.size();
    pass.parents.reserve(entryCount);
    pass.names.reserve(entryCount);
    pass.byPath.reserve(entryCount);
    for (const BackupDir& dir : listing.dirs) {
        pass.parents.insert(dir.id, dir.parentId);
        pass.names.insert(dir.id, dir.name);
        if (dir.parentId == Indexer::zeroParentId()) {
            pass.rootId = dir.id;
        }
    }
    for (const BackupFile& file : listing.files) {
        pass.parents.insert(file.id, file.parentId);
        pass.names.insert(file.id, file.name);
    }
    if (pass.rootId.isNull()) {
        throw IndexerError::malformedServerResponse(
            QStringLiteral("No root folder found in filelist (no entry with parentId == zero UUID)"));
    }
    QList<StoredItem>& items = pass.items;
    items.reserve(entryCount);
    // Paths already resolved to the root, so each entry costs one step.
    QHash<QString, QString> resolved;
    resolved.reserve(entryCount);
    auto add = [&](const QString& id, const QString& parentId, const QString& name, qint64 size,
                   const std::optional<QString>& modified, bool isFolder) {
        StoredItem item{id,
                        parentId,
                        name,
                        indexing::serverPath(id, pass.rootId, pass.names, pass.parents, &resolved),
                        size,
                        modified.value_or(QString()),
                        isFolder,
                        clientId};
        pass.byPath.insert(item.serverPath, item);
        items.append(std::move(item));
    };
    for (const BackupDir& dir : listing.dirs) {
        add(dir.id, dir.parentId, dir.name, 0, dir.modified, true);
    }
    for (const BackupFile& file : listing.files) {
        add(file.id, file.parentId, file.name, file.size, file.modified, false);
    }
    return pass;
}

}  // namespace

QCoro::Task<void> Indexer::fetchServerTree(Pass& pass, CancellationToken cancel) {
    BackupFilelistResponse fetched = co_await filesAPI_->backupFilelist(folderId_, cancel);
    auto build = [listing = std::move(fetched), clientId = clientId_](const std::atomic<bool>&) {
        return buildServerTree(listing, clientId);
    };
    ServerTree tree = co_await onWorker(*walk_.workers, std::move(build), cancel);
    pass.rootId = std::move(tree.rootId);
    pass.parents = std::move(tree.parents);
    pass.names = std::move(tree.names);
    pass.byPath = std::move(tree.byPath);
    co_await stateDB_->replaceStoredItems(std::move(tree.items), clientId_);
}

}  // namespace quillborn
