#pragma once

// Working data of one index pass, shared by the files that implement it.

#include "core/log.h"
#include "indexer/indexer.h"
#include "indexer/listed_paths.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace quillborn {

struct Indexer::Pass {
    QString rootId;
    // The listing's items in listing order. Shared with their storing, which
    // runs on the database's thread meanwhile: read them through `at` or
    // `listed` only, never a non-const accessor (that would copy them all).
    QList<StoredItem> listedItems;
    // Positions in listedItems by server path; a repeated path names the
    // last item listed with it.
    indexing::ListedPaths byPath;
    const StoredItem* listed(QStringView serverPath) const {
        const qsizetype found = byPath.find(listedItems, serverPath);
        return found < 0 ? nullptr : &listedItems.at(found);
    }
    // byPath's keys in order, so a subtree is one contiguous range. Sorted
    // on first use: only a protected subtree needs it, most passes none.
    const QStringList& sortedPaths() {
        if (!sortedPathsReady_) {
            sortedPaths_.reserve(byPath.size());
            byPath.forEachPosition([this](qsizetype at) { sortedPaths_.append(listedItems.at(at).serverPath); });
            std::sort(sortedPaths_.begin(), sortedPaths_.end());
            sortedPathsReady_ = true;
        }
        return sortedPaths_;
    }
    QSet<QString> ledgerPaths;

    QSet<QString> seenPaths{QStringLiteral("/")};
    QList<BackupEvent> events;
    QList<FilteredItem> filtered;
    QStringList ledgerPathsToClear;
    QHash<QString, RenameCandidate> renameCandidates;
    QStringList unreachable;
    QStringList inaccessible;
    // Ordered by server path, so the orphan list comes out the same every run.
    QMap<QString, StoredItem> orphans;

private:
    QStringList sortedPaths_;
    bool sortedPathsReady_ = false;
};

struct Indexer::SelectionResult {
    QList<BackupEvent> events;
    QSet<QString> seenPaths;
    QList<FilteredItem> filtered;
    QStringList ledgerPathsToClear;
    QHash<QString, RenameCandidate> renameCandidates;
};

namespace indexing {

const log::Logger& logger();

// Every listed path equal to `prefix` or below it joins `seen`; `sortedPaths`
// holds the listed paths in ascending order.
void markSubtreeSeen(const QStringList& sortedPaths, const QString& prefix, QSet<QString>& seen);

}  // namespace indexing

}  // namespace quillborn
