// The walk and diff of one active selection.

#include "core/on_worker.h"
#include "files/bundle_util.h"
#include "indexer/indexer_pass.h"
#include "persistence/path_translator.h"

#include <QFileInfo>

namespace quillborn {

using indexing::logger;

namespace {

QString lastComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Translated paths of the walk, looked up by local path; empty without a
// translator, so the walk's own relative paths are used.
struct Translations {
    bool enabled = false;
    QString root;
    // `root` with one trailing slash, built once for the whole walk.
    QString rootPrefix;
    QHash<QString, QString> byLocalPath;

    void setRoot(const QString& translatedRoot) {
        root = translatedRoot;
        rootPrefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    }

    QString relativePath(const QString& localPath, const QString& fallback) const {
        if (!enabled) {
            return fallback;
        }
        const auto found = byLocalPath.constFind(localPath);
        const QString translated = found == byLocalPath.cend() ? QString() : *found;
        if (translated == root) {
            return QString();
        }
        if (translated.startsWith(rootPrefix)) {
            return translated.mid(rootPrefix.size());
        }
        return fallback;
    }
};

void logWalkError(const WalkFailure& failure) {
    const QString leaf = lastComponent(failure.path);
    const qsizetype dot = leaf.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? leaf.mid(dot + 1) : QString();
    const qint64 depth = failure.path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    logger().error(QStringLiteral("Walk error at %1: %2 [ext=%3 depth=%4 err=%5/%6]"),
                   {failure.path, LocalWalker::errorText(failure.errorNumber), log::pub(extension), log::pub(depth),
                    log::pub(QStringLiteral("POSIX")), log::pub(failure.errorNumber)});
}

}  // namespace

QCoro::Task<Indexer::SelectionResult> Indexer::indexSelection(SelectionPath selection,
                                                              std::vector<LocalWalker::Entry> entries, Pass& pass) {
    const QString serverRoot = QLatin1Char('/') + selection.serverRootName;

    QString localRoot = selection.localPath;
    if (localRoot.endsWith(QLatin1Char('/'))) {
        localRoot.chop(1);
    }
    QList<WalkFailure> failures;
    for (const auto& entry : entries) {
        if (const auto* failure = std::get_if<WalkFailure>(&entry)) {
            failures.append(*failure);
            logWalkError(*failure);
        }
    }

    // All translations of the selection in one batch: the same results as
    // one call per path, in one transaction instead of thousands.
    Translations translations;
    QStringList paths;
    QStringList translated;
    if (const std::shared_ptr<PathTranslator> translator = pathTranslator_) {
        paths.append(selection.localPath);
        paths.reserve(qsizetype(entries.size()) + 1);
        for (const auto& entry : entries) {
            if (const auto* item = std::get_if<LocalItem>(&entry)) {
                paths.append(item->absolutePath);
            }
        }
        for (const WalkFailure& failure : failures) {
            if (failure.path == localRoot || failure.path.startsWith(localRoot + QLatin1Char('/'))) {
                paths.append(failure.path);
            }
        }
        translated = co_await translator->translateAll(paths);
        translations.enabled = true;
        translations.setRoot(translated.value(0));
    }

    // The diff is pure work on data nobody else touches meanwhile; on a
    // worker it keeps a large selection from holding the main thread. Not
    // cancellable, so this frame waits for it and the work may borrow it.
    const QDateTime now = walk_.clock->now();
    auto diff = [&](const std::atomic<bool>&) -> SelectionResult {
        if (translations.enabled) {
            translations.byLocalPath.reserve(paths.size());
            for (qsizetype i = 1; i < paths.size(); ++i) {
                translations.byLocalPath.insert(paths[i], translated.value(i));
            }
        }
        SelectionResult result;
        result.seenPaths.reserve(qsizetype(entries.size()));
        QStringList skippedFolderPrefixes;
        QStringList skippedLocalPrefixes;
        auto underSkippedLocal = [&](const QString& path) {
            return std::any_of(skippedLocalPrefixes.cbegin(), skippedLocalPrefixes.cend(),
                               [&](const QString& prefix) { return path.startsWith(prefix); });
        };

        struct CachedParent {
            QString relative;
            std::optional<QString> id;
        };
        std::optional<CachedParent> cachedParent;

        for (const auto& entry : entries) {
            if (const auto* name = std::get_if<UnrepresentableName>(&entry)) {
                if (!underSkippedLocal(name->path)) {
                    logger().error(QStringLiteral("Name is not valid UTF-8, left out: %1"), {name->path});
                    result.filtered.append(FilteredItem{name->path, unrepresentableNameReason()});
                }
                continue;
            }
            const auto* itemPointer = std::get_if<LocalItem>(&entry);
            if (!itemPointer) {
                continue;
            }
            const LocalItem& item = *itemPointer;
            const QString relativePath = translations.relativePath(item.absolutePath, item.relativePath);
            QString leaf = lastComponent(relativePath);
            if (leaf.isEmpty()) {
                leaf = selection.serverRootName;
            }
            const QString suffix = item.isBundle ? BundleUtil::archiveSuffix() : QString();
            const QString serverName = leaf + suffix;
            const QString serverPath =
                (item.depth == 0 ? serverRoot : serverRoot + QLatin1Char('/') + relativePath) + suffix;

            if (std::any_of(skippedFolderPrefixes.cbegin(), skippedFolderPrefixes.cend(),
                            [&](const QString& prefix) { return serverPath.startsWith(prefix); })) {
                continue;
            }
            if (policy_) {
                if (const std::optional<QString> reason =
                        policy_->rejectionReason(item.absolutePath, item.isFolder, item.size, item.isHidden)) {
                    logger().debug(QStringLiteral("Policy rejected: %1 — %2"),
                                   {log::pub(item.absolutePath), log::pub(*reason)});
                    result.filtered.append(FilteredItem{item.absolutePath, *reason});
                    if (item.isFolder) {
                        skippedFolderPrefixes.append(
                            serverPath.endsWith(QLatin1Char('/')) ? serverPath : serverPath + QLatin1Char('/'));
                        skippedLocalPrefixes.append(item.absolutePath + QLatin1Char('/'));
                    } else {
                        result.seenPaths.insert(serverPath);
                    }
                    continue;
                }
            }
            // Only an entry of the same kind stands for the item: a server file at
            // a local folder's path (or a folder at a file's path) is stale, stays
            // unseen and is retired as an orphan.
            const auto listed = pass.byPath.constFind(serverPath);
            const bool listedSameKind = listed != pass.byPath.cend() && listed->isFolder == item.isFolder;
            if (listed == pass.byPath.cend() || listedSameKind) {
                result.seenPaths.insert(serverPath);
            }

            std::optional<QString> parentId;
            if (item.depth == 0) {
                parentId = pass.rootId;
            } else {
                const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
                const QStringView parentRelative = slash < 0 ? QStringView() : QStringView(relativePath).left(slash);
                // A folder's entries come together: look its parent up once.
                if (!cachedParent || parentRelative != cachedParent->relative) {
                    QString parentPath = serverRoot;
                    if (slash >= 0) {
                        parentPath += QLatin1Char('/');
                        parentPath += parentRelative;
                    }
                    const auto parent = pass.byPath.constFind(parentPath);
                    std::optional<QString> id;
                    if (parent != pass.byPath.cend() && parent->isFolder) {
                        id = parent->id;
                    }
                    cachedParent = CachedParent{parentRelative.toString(), std::move(id)};
                }
                parentId = cachedParent->id;
            }

            if (item.isFolder) {
                if (!listedSameKind) {
                    BackupEvent event;
                    event.kind = BackupEvent::Kind::createFolder;
                    event.status = BackupEvent::Status::pending;
                    event.localPath = item.absolutePath;
                    event.parentId = parentId;
                    event.name = serverName;
                    event.clientId = clientId_;
                    event.depth = item.depth;
                    event.createdAt = now;
                    event.updatedAt = now;
                    result.events.append(std::move(event));
                }
                continue;
            }

            bool unchanged = false;
            if (listedSameKind && (item.isBundle || listed->size == item.size)) {
                if (const std::optional<QDateTime> date = parseServerDate(listed->modified)) {
                    unchanged = std::abs(item.modificationDate.msecsTo(*date)) <= unchangedToleranceMs;
                } else {
                    unchanged = !item.isBundle;
                }
            }
            if (unchanged) {
                if (pass.ledgerPaths.contains(serverPath)) {
                    result.ledgerPathsToClear.append(serverPath);
                }
                continue;
            }
            BackupEvent event;
            event.kind = BackupEvent::Kind::uploadFile;
            event.status = BackupEvent::Status::pending;
            event.localPath = item.absolutePath;
            event.parentId = parentId;
            event.name = serverName;
            event.serverPath = serverPath;
            event.clientId = clientId_;
            event.depth = item.depth;
            event.createdAt = now;
            event.updatedAt = now;
            result.events.append(std::move(event));
            result.renameCandidates.insert(
                item.absolutePath, RenameCandidate{item.isBundle, item.size, item.modificationDate, serverPath});
        }

        for (const WalkFailure& failure : failures) {
            QString fallback;
            if (failure.path == localRoot) {
                fallback = QString();
            } else if (failure.path.startsWith(localRoot + QLatin1Char('/'))) {
                fallback = failure.path.mid(localRoot.size() + 1);
            } else {
                continue;
            }
            const QString relativePath = translations.relativePath(failure.path, fallback);
            const QString protectedPath =
                relativePath.isEmpty() ? serverRoot : serverRoot + QLatin1Char('/') + relativePath;
            indexing::markSubtreeSeen(pass.sortedPaths(), protectedPath, result.seenPaths);
        }
        return result;
    };
    const CancellationToken runsToTheEnd = CancellationToken::none();
    SelectionResult result = co_await onWorker(*walk_.workers, std::move(diff), runsToTheEnd);
    co_return result;
}

}  // namespace quillborn
