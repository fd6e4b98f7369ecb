/*
 * Compares the walk of one selection with the server's listing and collects what has to change:
 * folders to create, files to upload, and the entries left out. Entries are fed in one at a time
 * and in walk order, since a refused folder must come before its contents and translated paths are
 * matched to items by counting. Each item is mapped to a server path, tested against the policy
 * and then looked up in the listing. Listed positions that still stand for something local are
 * recorded as seen, which is what keeps them from being taken for orphans. Subtrees the walk
 * failed to read are marked as seen as well.
 */
#include "indexer/selection_diff.h"

#include "files/bundle_util.h"
#include "indexer/server_date.h"

#include <algorithm>

namespace quillborn {

using indexing::logger;

namespace {

// An empty path gives an empty leaf, which addItem takes to mean the selection's root.
QString lastComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

// The prefix ends in one slash even when the root is "/" itself. The slash also keeps "/x/Docs2"
// from passing as a path inside "/x/Docs".
void SelectionTranslations::setRoot(const QString& translatedRoot) {
    root = translatedRoot;
    rootPrefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
}

// Both lists run in parallel: index 0 is set aside, the items follow, then the failures. With 3
// items, these take indexes 1 to 3 and the failures start at 4. Only failures go into the map, as
// items are found by number.
void SelectionTranslations::setWalk(const QStringList& paths, const QStringList& translatedPaths, qsizetype items) {
    translated = translatedPaths;
    for (qsizetype i = 1 + items; i < paths.size(); ++i) {
        byFailurePath.insert(paths[i], translatedPaths.value(i));
    }
}

QString SelectionTranslations::relativePathOfItem(qsizetype item, const QString& fallback) const {
    return enabled ? relativeTo(translated.value(1 + item), fallback) : fallback;
}

QString SelectionTranslations::relativePathOfFailure(const QString& localPath, const QString& fallback) const {
    return enabled ? relativeTo(byFailurePath.value(localPath), fallback) : fallback;
}

// With the root "/x/Docs", "/x/Docs/a/b" gives "a/b" and the root itself gives an empty path.
// Anything outside the root yields the fallback, the untranslated relative path.
QString SelectionTranslations::relativeTo(const QString& translatedPath, const QString& fallback) const {
    if (translatedPath == root) {
        return QString();
    }
    if (translatedPath.startsWith(rootPrefix)) {
        return translatedPath.mid(rootPrefix.size());
    }
    return fallback;
}

// An indexer without a policy leaves the matcher empty, and then nothing is refused. The one time
// passed in stamps all events of the diff.
Indexer::SelectionDiff::SelectionDiff(const Indexer& indexer, const SelectionPath& selection, const QString& localRoot,
                                      Pass& pass, const SelectionTranslations& translations, QDateTime now,
                                      qsizetype expectedEntries)
    : indexer_(indexer),
      policy_(indexer.policy_ ? std::optional<PolicyMatcher>(*indexer.policy_) : std::nullopt),
      selection_(selection),
      localRoot_(localRoot),
      serverRoot_(QLatin1Char('/') + selection.serverRootName),
      pass_(pass),
      translations_(translations),
      now_(std::move(now)) {
    result_.seenPositions.reserve(std::size_t(expectedEntries));
}

void Indexer::SelectionDiff::add(const LocalWalker::Entry& entry) {
    if (const auto* name = std::get_if<UnrepresentableName>(&entry)) {
        addUnrepresentable(*name);
    } else if (const auto* item = std::get_if<LocalItem>(&entry)) {
        addItem(*item);
    }
}

void Indexer::SelectionDiff::addUnrepresentable(const UnrepresentableName& name) {
    // Names inside a refused folder are not reported one by one. The test uses the local path
    // because this entry never gets a server path.
    if (!isUnderSkippedLocal(name.path)) {
        logger().error(QStringLiteral("Name is not valid UTF-8, left out: %1"), {name.path});
        result_.filtered.append(FilteredItem{name.path, unrepresentableNameReason()});
    }
}

void Indexer::SelectionDiff::addItem(const LocalItem& item) {
    // The counter must advance for every local item, before any return below; a skipped step would
    // give each later item its predecessor's translated path.
    const QString relativePath = translations_.relativePathOfItem(items_++, item.relativePath);
    QString leaf = lastComponent(relativePath);
    if (leaf.isEmpty()) {
        leaf = selection_.serverRootName;
    }
    const QString suffix = item.isBundle ? BundleUtil::archiveSuffix() : QString();
    const QString serverName = leaf + suffix;
    // An item at depth 0 is the selection itself and takes the root's name. Under "Docs",
    // "b/n.txt" becomes "/Docs/b/n.txt"; a bundle gets the archive suffix in either case.
    const QString serverPath = (item.depth == 0 ? serverRoot_ : serverRoot_ + QLatin1Char('/') + relativePath) + suffix;
    // The folder test goes first, so the contents of a refused folder are neither put to the
    // policy nor listed as filtered.
    if (isUnderSkippedFolder(serverPath) || refusedByPolicy(item, serverPath)) {
        return;
    }
    // Only an entry of the same kind stands for the item: a server file at a
    // local folder's path (or a folder at a file's path) is stale, stays
    // unseen and is retired as an orphan.
    const qsizetype position = pass_.positionOf(serverPath);
    const StoredItem* listed = position < 0 ? nullptr : &pass_.listedItems.at(position);
    const bool listedSameKind = listed && listed->isFolder == item.isFolder;
    if (listedSameKind) {
        result_.seenPositions.push_back(position);
    }
    const std::optional<QString> parentId = parentIdOf(item, relativePath);

    // For a folder it is enough to be listed; size and date are not compared.
    if (item.isFolder) {
        if (!listedSameKind) {
            result_.events.append(event(BackupEvent::Kind::createFolder, item, parentId, serverName));
        }
        return;
    }
    if (listedSameKind && isUnchanged(item, *listed)) {
        // The file matches its server copy again, so its ledger entry is handed back for clearing.
        if (pass_.ledgerPaths.contains(serverPath)) {
            result_.ledgerPathsToClear.append(serverPath);
        }
        return;
    }
    BackupEvent upload = event(BackupEvent::Kind::uploadFile, item, parentId, serverName);
    upload.serverPath = serverPath;
    result_.events.append(std::move(upload));
    // Keyed by local path, because the rename detection finds the candidate through its event's
    // localPath.
    result_.renameCandidates.insert(item.absolutePath,
                                    RenameCandidate{item.isBundle, item.size, item.modificationDate, serverPath});
}

// The stored prefixes end in a slash, so refusing "/Docs/a" does not swallow "/Docs/ab".
bool Indexer::SelectionDiff::isUnderSkippedFolder(const QString& serverPath) const {
    return std::any_of(skippedFolderPrefixes_.cbegin(), skippedFolderPrefixes_.cend(),
                       [&](const QString& prefix) { return serverPath.startsWith(prefix); });
}

bool Indexer::SelectionDiff::isUnderSkippedLocal(const QString& localPath) const {
    return std::any_of(skippedLocalPrefixes_.cbegin(), skippedLocalPrefixes_.cend(),
                       [&](const QString& prefix) { return localPath.startsWith(prefix); });
}

bool Indexer::SelectionDiff::refusedByPolicy(const LocalItem& item, const QString& serverPath) {
    if (!policy_) {
        return false;
    }
    const std::optional<QString> reason =
        policy_->rejectionReason(item.absolutePath, item.isFolder, item.size, item.isHidden);
    if (!reason) {
        return false;
    }
    logger().debug(QStringLiteral("Policy rejected: %1 — %2"), {log::pub(item.absolutePath), log::pub(*reason)});
    result_.filtered.append(FilteredItem{item.absolutePath, *reason});
    if (item.isFolder) {
        skippedFolderPrefixes_.append(serverPath.endsWith(QLatin1Char('/')) ? serverPath
                                                                            : serverPath + QLatin1Char('/'));
        skippedLocalPrefixes_.append(item.absolutePath + QLatin1Char('/'));
    } else if (const qsizetype position = pass_.positionOf(serverPath); position >= 0) {
        // The server copy of a refused file counts as seen, so refusing a file does not turn its
        // existing copy into an orphan.
        result_.seenPositions.push_back(position);
    }
    return true;
}

// Empty when the parent is not on the server as a folder yet. The last answer is cached, an empty
// one included, so a run of siblings costs a single lookup.
std::optional<QString> Indexer::SelectionDiff::parentIdOf(const LocalItem& item, const QString& relativePath) {
    if (item.depth == 0) {
        return pass_.rootId;
    }
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    // "a/b/c.txt" has the parent "a/b"; an item directly in the selection has an empty one, which
    // stands for the server root.
    const QStringView parentRelative = slash < 0 ? QStringView() : QStringView(relativePath).left(slash);
    if (!cachedParent_ || parentRelative != cachedParent_->relative) {
        QString parentPath = serverRoot_;
        if (slash >= 0) {
            parentPath += QLatin1Char('/');
            parentPath += parentRelative;
        }
        const StoredItem* parent = pass_.listed(parentPath);
        std::optional<QString> id;
        if (parent && parent->isFolder) {
            id = parent->id;
        }
        // Stored as a string of its own, since the view points into a path that does not outlive
        // the current item.
        cachedParent_ = CachedParent{parentRelative.toString(), std::move(id)};
    }
    return cachedParent_->id;
}

bool Indexer::SelectionDiff::isUnchanged(const LocalItem& item, const StoredItem& listed) const {
    // A bundle is stored as an archive, whose size says nothing about the local one, so only its
    // date is compared.
    if (!item.isBundle && listed.size != item.size) {
        return false;
    }
    if (const std::optional<qint64> date = parseServerDateMs(listed.modified)) {
        return std::abs(*date - item.modificationDate.toMSecsSinceEpoch()) <= unchangedToleranceMs;
    }
    // Without a readable server date, a plain file rests on its equal size, while a bundle has
    // nothing left to compare and is uploaded again.
    return !item.isBundle;
}

BackupEvent Indexer::SelectionDiff::event(BackupEvent::Kind kind, const LocalItem& item,
                                          std::optional<QString> parentId, QString serverName) const {
    BackupEvent event;
    event.kind = kind;
    event.status = BackupEvent::Status::pending;
    event.localPath = item.absolutePath;
    event.parentId = std::move(parentId);
    event.name = std::move(serverName);
    event.clientId = indexer_.clientId_;
    event.depth = item.depth;
    event.createdAt = now_;
    event.updatedAt = now_;
    return event;
}

// Items in a part the walk could not read are absent from the diff though they may still exist.
// Marking everything listed there as seen keeps their server copies from being retired.
void Indexer::SelectionDiff::protectFailedSubtrees(const QList<WalkFailure>& failures) {
    for (const WalkFailure& failure : failures) {
        QString fallback;
        // A failure at the root itself leaves the relative path empty, which protects the whole
        // selection.
        if (failure.path == localRoot_) {
            fallback = QString();
        } else if (failure.path.startsWith(localRoot_ + QLatin1Char('/'))) {
            // The extra 1 drops the slash: for the root "/x/Docs", "/x/Docs/a" gives "a". Failures
            // outside the root are passed over.
            fallback = failure.path.mid(localRoot_.size() + 1);
        } else {
            continue;
        }
        const QString relativePath = translations_.relativePathOfFailure(failure.path, fallback);
        const QString protectedPath =
            relativePath.isEmpty() ? serverRoot_ : serverRoot_ + QLatin1Char('/') + relativePath;
        indexing::subtreePositions(pass_.listedItems, pass_.sortedPositions(), protectedPath, result_.seenPositions);
    }
}

}  // namespace quillborn
