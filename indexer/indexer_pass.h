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
#include <vector>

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
    qsizetype positionOf(QStringView serverPath) const { return byPath.find(listedItems, serverPath); }
    const StoredItem* listed(QStringView serverPath) const {
        const qsizetype found = positionOf(serverPath);
        return found < 0 ? nullptr : &listedItems.at(found);
    }
    // byPath's positions ordered by path, so a subtree is one contiguous
    // range. Sorted on first use: only a protected subtree needs it, most
    // passes none.
    const std::vector<qsizetype>& sortedPositions() {
        if (!sortedPositionsReady_) {
            sortedPositions_.reserve(std::size_t(byPath.size()));
            byPath.forEachPosition([this](qsizetype at) { sortedPositions_.push_back(at); });
            std::sort(sortedPositions_.begin(), sortedPositions_.end(), [this](qsizetype a, qsizetype b) {
                return listedItems.at(a).serverPath < listedItems.at(b).serverPath;
            });
            sortedPositionsReady_ = true;
        }
        return sortedPositions_;
    }
    // Listed items a walk or a protected subtree accounts for, by position;
    // the others are orphans.
    void markSeen(qsizetype position) {
        if (seen_.empty()) {
            seen_.resize(std::size_t(listedItems.size()));
        }
        seen_[std::size_t(position)] = true;
    }
    bool isSeen(qsizetype position) const { return !seen_.empty() && seen_[std::size_t(position)]; }
    // Every listed path equal to `prefix` or below it, seen.
    void markSubtreeSeen(const QString& prefix);
    QSet<QString> ledgerPaths;

    QList<BackupEvent> events;
    QList<FilteredItem> filtered;
    QStringList ledgerPathsToClear;
    QHash<QString, RenameCandidate> renameCandidates;
    QStringList unreachable;
    QStringList inaccessible;
    // Ordered by server path, so the orphan list comes out the same every run.
    QMap<QString, StoredItem> orphans;
    // What storing this pass's listing changed.
    StoredListingChange listingChange;

private:
    std::vector<qsizetype> sortedPositions_;
    bool sortedPositionsReady_ = false;
    std::vector<bool> seen_;
};

struct Indexer::SelectionResult {
    QList<BackupEvent> events;
    std::vector<qsizetype> seenPositions;  // of listed items, as Pass::markSeen takes them
    QList<FilteredItem> filtered;
    QStringList ledgerPathsToClear;
    QHash<QString, RenameCandidate> renameCandidates;
};

namespace indexing {

const log::Logger& logger();

// The position of every listed path equal to `prefix` or below it joins
// `into`; `sorted` holds the listed positions ordered by path.
void subtreePositions(const QList<StoredItem>& items, const std::vector<qsizetype>& sorted, const QString& prefix,
                      std::vector<qsizetype>& into);

}  // namespace indexing

}  // namespace quillborn
