#pragma once

// The diff of one walked selection against the server listing, one entry at
// a time:
//
//   unrepresentable name        left out (filtered), unless under a folder
//                               the policy left out
//   item under a left-out folder  skipped
//   refused by the policy       filtered; a folder's subtree skipped, a file
//                               still counts as seen
//   folder                      createFolder unless listed as a folder
//   file                        unchanged (same kind, size and date within
//                               1 s): seen, its ledger row cleared; else
//                               uploadFile and a rename candidate
//
// then every listed subtree under a walk failure counts as seen, so nothing
// the walk could not read is taken for deleted. Pure work on data nobody else
// touches meanwhile: it runs on a worker.

#include "api/policy_matcher.h"
#include "indexer/indexer_pass.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn {

// Translated paths of the walk: an item's by its position among the walked
// items, a failure's by its local path; without a translator the walk's own
// relative paths are used.
struct SelectionTranslations {
    bool enabled = false;
    QString root;
    // `root` with one trailing slash, built once for the whole walk.
    QString rootPrefix;
    // The selection's own translation first, then one per walked item in
    // walk order, then the failures'.
    QStringList translated;
    QHash<QString, QString> byFailurePath;

    void setRoot(const QString& translatedRoot);
    // `paths` and `translated` as the batch translation took and gave them,
    // `items` the number of walked items among them.
    void setWalk(const QStringList& paths, const QStringList& translatedPaths, qsizetype items);
    QString relativePathOfItem(qsizetype item, const QString& fallback) const;
    QString relativePathOfFailure(const QString& localPath, const QString& fallback) const;

private:
    QString relativeTo(const QString& translatedPath, const QString& fallback) const;
};

class Indexer::SelectionDiff {
public:
    SelectionDiff(const Indexer& indexer, const SelectionPath& selection, const QString& localRoot, Pass& pass,
                  const SelectionTranslations& translations, QDateTime now, qsizetype expectedEntries);

    void add(const LocalWalker::Entry& entry);
    // After the last entry: the listed subtrees under the walk's failures.
    void protectFailedSubtrees(const QList<WalkFailure>& failures);
    SelectionResult take() { return std::move(result_); }

private:
    struct CachedParent {
        QString relative;
        std::optional<QString> id;
    };

    void addUnrepresentable(const UnrepresentableName& name);
    void addItem(const LocalItem& item);
    bool isUnderSkippedFolder(const QString& serverPath) const;
    bool isUnderSkippedLocal(const QString& localPath) const;
    // True when the policy refuses the item, which is then recorded as such.
    bool refusedByPolicy(const LocalItem& item, const QString& serverPath);
    std::optional<QString> parentIdOf(const LocalItem& item, const QString& relativePath);
    bool isUnchanged(const LocalItem& item, const StoredItem& listed) const;
    BackupEvent event(BackupEvent::Kind kind, const LocalItem& item, std::optional<QString> parentId,
                      QString serverName) const;

    const Indexer& indexer_;
    // The indexer's policy, its lists folded once for the whole walk.
    const std::optional<PolicyMatcher> policy_;
    const SelectionPath& selection_;
    const QString& localRoot_;
    const QString serverRoot_;
    Pass& pass_;
    const SelectionTranslations& translations_;
    const QDateTime now_;
    SelectionResult result_;
    QStringList skippedFolderPrefixes_;
    QStringList skippedLocalPrefixes_;
    // A folder's entries come together: its parent is looked up once.
    std::optional<CachedParent> cachedParent_;
    qsizetype items_ = 0;  // walked items added so far
};

}  // namespace quillborn
