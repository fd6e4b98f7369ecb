#include "indexer/indexer.h"

#include "core/on_worker.h"
#include "indexer/indexer_pass.h"
#include "persistence/path_translator.h"

#include <algorithm>
#include <map>

namespace quillborn {

namespace {

// Appends `from` to `to`; the first selection's list is taken as it stands.
template <class T>
void appendTakingOver(QList<T>& to, QList<T>& from) {
    if (to.isEmpty()) {
        to.swap(from);
    } else {
        to.append(std::move(from));
    }
}

}  // namespace

using indexing::logger;

QString Indexer::unrepresentableNameReason() {
    return QStringLiteral("Namnet är inte giltig UTF-8 och kan inte sparas på servern");
}

Indexer::Indexer(std::shared_ptr<BackupFilelistProviding> filesAPI, std::shared_ptr<IndexerStore> store,
                 QString clientId, QString folderId, QString rootName, WalkEnvironment walk)
    : filesAPI_(std::move(filesAPI)),
      stateDB_(std::move(store)),
      clientId_(std::move(clientId)),
      folderId_(std::move(folderId)),
      rootName_(std::move(rootName)),
      walk_(std::move(walk)) {
    Q_ASSERT(walk_.fileSystem && walk_.mountTable && walk_.clock && walk_.workers && walk_.hashing);
}

Indexer::~Indexer() = default;

void Indexer::setPolicy(std::optional<BackupPolicy> policy) {
    policy_ = std::move(policy);
    emit policyChanged();
}

void Indexer::setPathTranslator(std::shared_ptr<PathTranslator> translator) {
    pathTranslator_ = std::move(translator);
    emit pathTranslatorChanged();
}

void Indexer::setState(State state) {
    state_ = std::move(state);
    emit stateChanged();
}

QCoro::Task<bool> Indexer::renameDetectionEnabled(std::shared_ptr<UserSettingsStore> settings) {
    const QString key = renameDetectionSettingKey();
    try {
        const std::optional<QString> value = co_await settings->userSetting(key);
        co_return !value || *value == QStringLiteral("1");
    } catch (const std::exception& error) {
        logger().error(QStringLiteral("Could not read %1 — rename detection off this run: %2"),
                       {log::pub(key), log::pub(QString::fromUtf8(error.what()))});
        co_return false;
    }
}

// Only rows that may have stopped matching are checked: rows not yet bound to
// a listed item, and bound rows whose listed item changed since the last
// check (the store tells which). A bound row whose item did not change
// matches it still, so the outcome is that of checking every row; an
// unchanged pass checks none. Rows at file orphans' paths are read too, as
// rename detection looks them up.
QCoro::Task<Indexer::KeptEvidence> Indexer::reconcileUploadEvidence(Pass& pass) {
    QSet<QString> orphanFiles;
    for (auto it = pass.orphans.cbegin(); it != pass.orphans.cend(); ++it) {
        if (!it->isFolder) {
            orphanFiles.insert(it.key());
        }
    }
    const StoredListingChange listing = pass.listingChange;
    EvidenceForPass read = co_await stateDB_->uploadEvidenceForPass(clientId_, listing, std::move(orphanFiles));
    lastPassEvidenceChecks_ = read.toCheck.size();
    if (read.rowCount == 0) {
        co_return KeptEvidence{};
    }
    // Each row looked up in the listing and its dates parsed: 10-15 ms of
    // the main thread at 10 000 rows. On a worker, which the pass waits for;
    // the listing is only read meanwhile.
    struct Reconciled {
        QHash<QString, UploadEvidenceRecord> kept;
        QStringList voided;
        QHash<QString, QString> bindings;
    };
    const bool anyToCheck = !read.toCheck.isEmpty();
    auto reconcile = [&pass, evidence = std::move(read.toCheck)](const std::atomic<bool>&) mutable {
        Reconciled result;
        for (auto it = evidence.begin(); it != evidence.end();) {
            UploadEvidenceRecord& record = it.value();
            const StoredItem* entry = pass.listed(it.key());
            bool keep = entry && !entry->isFolder && record.size == entry->size
                        && (!record.serverId || *record.serverId == entry->id);
            if (keep) {
                const std::optional<qint64> recorded = parseServerDateMs(record.modified);
                const std::optional<qint64> listed = parseServerDateMs(entry->modified);
                keep = recorded && listed && std::abs(*listed - *recorded) <= evidenceToleranceMs;
            }
            if (!keep) {
                result.voided.append(it.key());
                it = evidence.erase(it);
                continue;
            }
            if (!record.serverId) {
                result.bindings.insert(it.key(), entry->id);
                record.serverId = entry->id;
            }
            ++it;
        }
        result.kept = std::move(evidence);
        return result;
    };
    Reconciled reconciled;
    if (anyToCheck) {
        const CancellationToken runsToTheEnd = CancellationToken::none();
        Reconciled result = co_await onWorker(*walk_.workers, std::move(reconcile), runsToTheEnd);
        reconciled = std::move(result);
    }
    const qint64 voidedCount = reconciled.voided.size();
    const bool settles = voidedCount > 0 || !reconciled.bindings.isEmpty() || read.whole || read.unboundRead
                         || listing.generationAfter != listing.generationBefore;
    if (settles) {
        co_await stateDB_->settleUploadEvidence(clientId_, std::move(reconciled.voided), std::move(reconciled.bindings),
                                                listing.generationAfter, read.unboundRead);
    }
    if (voidedCount > 0) {
        logger().info(QStringLiteral("Upload evidence: voided %1 row(s) no longer matching the server listing"),
                      {log::pub(voidedCount)});
    }
    KeptEvidence kept{std::move(reconciled.kept), read.rowCount - voidedCount};
    kept.rows.insert(read.settled);
    co_return kept;
}

QCoro::Task<Indexer::IndexResult> Indexer::runIndex(CancellationToken cancel) {
    const std::shared_ptr<Indexer> self = shared_from_this();
    try {
        IndexResult result = co_await runPass(cancel);
        co_return result;
    } catch (...) {
        setState(failedState(std::current_exception()));
        throw;
    }
}

Indexer::State Indexer::failedState(const std::exception_ptr& error) {
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const IndexerError& failure) {
        message = failure.description();
    } catch (const CancelledError&) {
        message = QStringLiteral("cancelled");
    } catch (const std::exception& failure) {
        message = QString::fromUtf8(failure.what());
    } catch (...) {
        message = QStringLiteral("unknown error");
    }
    return State::make(State::Case::failed, {}, 0, message);
}

//   listing fetched, walks of the active selections started meanwhile (each
//   walk's stored translations read as soon as it ends)
//   -> every walk ended -> events cleared, ledger pruned and read
//   -> the listing stored, while each walked selection is diffed; unreachable
//      and paused ones keep their subtree
//   -> orphans -> renames -> ledger entries cleared, events queued
QCoro::Task<Indexer::IndexResult> Indexer::runPass(CancellationToken cancel) {
    Pass pass;
    // Walks started ahead, by local path. Whatever is left of them when the
    // pass ends (failed listing, cancellation, a selection paused meanwhile)
    // is stopped and dropped.
    CancellationSource walkSource = CancellationSource::linkedTo(cancel);
    struct StopWalks {
        CancellationSource& source;
        ~StopWalks() { source.cancel(); }
    } stopWalks{walkSource};
    WalksAhead walksAhead;
    setState(State::make(State::Case::fetchingServerTree));
    QCoro::Task<void> listing = fetchServerTree(pass, cancel);
    try {
        // The walks read only the disk: start them while the listing is
        // fetched. Nothing here may leave before `listing` is
        // awaited, which uses this frame.
        const QList<SelectionPath> known = co_await stateDB_->selections(clientId_);
        walksAhead = startWalks(known, walkSource.token());
    } catch (...) {
        // Nothing walked ahead; the read below reports a database failure.
    }
    co_await std::move(listing);

    const QList<SelectionPath> selections = co_await stateDB_->selections(clientId_);
    if (selections.isEmpty()) {
        co_await stateDB_->replaceStoredItems(std::move(pass.listedItems), clientId_);
        setState(State::make(State::Case::done, {}, 0));
        co_return IndexResult{};
    }
    QList<SelectionPath> active;
    QList<SelectionPath> paused;
    for (const SelectionPath& selection : selections) {
        if (selection.state == LifecycleState::active) {
            active.append(selection);
        } else if (selection.state == LifecycleState::paused) {
            paused.append(selection);
        }
    }
    std::vector<WalkOutcome> walks = co_await finishWalks(active, walksAhead, cancel);

    co_await clearEventsAndReadLedger(pass);
    // Nothing in the pass reads the stored items back: they are written while
    // the selections are diffed (the list shared, read on both sides).
    // Started after the writes above, which would otherwise wait behind it.
    std::optional<QCoro::Task<StoredListingChange>> storing(stateDB_->replaceStoredItems(pass.listedItems, clientId_));
    for (qsizetype index = 0; index < active.size(); ++index) {
        co_await indexWalkedSelection(active[index], std::move(walks[std::size_t(index)]), pass);
    }
    for (const SelectionPath& selection : paused) {
        pass.markSubtreeSeen(QLatin1Char('/') + selection.serverRootName);
    }

    setState(State::make(State::Case::diffing));
    co_await findOrphans(pass);
    pass.listingChange = co_await std::move(*storing);
    // Its share of the items goes now, so the pass's release below frees them.
    storing.reset();
    co_await findRenames(pass, cancel);
    co_await stateDB_->clearUploadLedgerEntries(clientId_, pass.ledgerPathsToClear);
    const qint64 eventCount = pass.events.size();
    co_await stateDB_->enqueue(pass.events);
    setState(State::make(State::Case::done, {}, eventCount));
    IndexResult result = resultOf(pass, eventCount);
    releaseOnWorker(*walk_.workers, std::move(pass));
    co_return result;
}

QCoro::Task<void> Indexer::clearEventsAndReadLedger(Pass& pass) {
    co_await stateDB_->clearEvents(clientId_);
    const QDateTime passStart = walk_.clock->now();
    co_await stateDB_->pruneUploadLedger(clientId_, passStart.addSecs(-uploadLedgerRetentionSeconds));
    pass.ledgerPaths = co_await stateDB_->uploadLedgerPaths(clientId_);
}

QCoro::Task<void> Indexer::findRenames(Pass& pass, CancellationToken cancel) {
    // Named: a converted pointer must not be a temporary handed to a coroutine.
    const std::shared_ptr<UserSettingsStore> settings = stateDB_;
    const bool renameDetection = co_await renameDetectionEnabled(settings);
    KeptEvidence evidence = co_await reconcileUploadEvidence(pass);
    // Shared with the detection, which keeps no copy past its end: the last
    // reference is freed on a worker (several strings per uploaded file,
    // 5-10 ms of frees and merges on the main thread at 10 000 files).
    co_await detectRenames(pass, evidence, renameDetection, cancel);
    releaseOnWorker(*walk_.workers, std::move(evidence));
}

Indexer::WalksAhead Indexer::startWalks(const QList<SelectionPath>& known, const CancellationToken& token) const {
    WalksAhead walks;
    for (const SelectionPath& selection : known) {
        if (selection.state == LifecycleState::active && !walks.count(selection.localPath)) {
            walks.emplace(selection.localPath,
                          walkAndLookUp(walk_, selection, pathTranslator_, lastWalkSize(selection.localPath), token));
        }
    }
    return walks;
}

std::size_t Indexer::lastWalkSize(const QString& localPath) const {
    const auto found = lastWalkSizes_.find(localPath);
    return found == lastWalkSizes_.end() ? 0 : found->second;
}

// Every walk ends before the first write of the pass's own results. Failures
// are kept for their selection's turn; cancellation ends the pass here.
QCoro::Task<std::vector<Indexer::WalkOutcome>> Indexer::finishWalks(QList<SelectionPath> active, WalksAhead& walksAhead,
                                                                    CancellationToken cancel) {
    std::vector<WalkOutcome> walks;
    walks.reserve(std::size_t(active.size()));
    for (const SelectionPath& selection : active) {
        auto ahead = walksAhead.find(selection.localPath);
        QCoro::Task<Walked> walking =
            ahead != walksAhead.end()
                ? std::move(ahead->second)
                : walkAndLookUp(walk_, selection, pathTranslator_, lastWalkSize(selection.localPath), cancel);
        if (ahead != walksAhead.end()) {
            walksAhead.erase(ahead);
        }
        try {
            Walked walked = co_await std::move(walking);
            lastWalkSizes_[selection.localPath] = walked.entries.size();
            walks.emplace_back(std::move(walked));
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
            walks.emplace_back(std::current_exception());
        }
    }
    co_return walks;
}

QCoro::Task<void> Indexer::indexWalkedSelection(SelectionPath selection, WalkOutcome walked, Pass& pass) {
    setState(State::make(State::Case::walkingLocal, selection.localPath));
    try {
        if (const auto* error = std::get_if<std::exception_ptr>(&walked)) {
            std::rethrow_exception(*error);
        }
        Walked entries = std::move(std::get<0>(walked));
        SelectionResult result = co_await indexSelection(selection, std::move(entries), pass);
        // Taken over, not copied: a first pass of 100 000 files copied its
        // events here for 150-200 ms on the main thread (and moving them into
        // a new block still touched 25 MB of fresh pages).
        appendTakingOver(pass.events, result.events);
        appendTakingOver(pass.filtered, result.filtered);
        appendTakingOver(pass.ledgerPathsToClear, result.ledgerPathsToClear);
        for (const qsizetype at : result.seenPositions) {
            pass.markSeen(at);
        }
        pass.renameCandidates.insert(result.renameCandidates);
    } catch (const WalkError& error) {
        skipUnwalkable(selection, error, pass);
    }
}

void Indexer::skipUnwalkable(const SelectionPath& selection, const WalkError& error, Pass& pass) {
    const QString path = error.path();
    const QString prefix = QLatin1Char('/') + selection.serverRootName;
    switch (error.kind()) {
    case WalkError::Case::selectionRootMissing:
        logger().info(QStringLiteral("Selection root no longer exists — treating as user deletion: %1"),
                      {log::pub(path)});
        break;
    case WalkError::Case::volumeNotMounted:
        logger().error(QStringLiteral("Selection volume not mounted — skipping without orphan detection: %1"),
                       {log::pub(path)});
        pass.unreachable.append(path);
        pass.markSubtreeSeen(prefix);
        break;
    case WalkError::Case::selectionRootInaccessible:
        logger().error(QStringLiteral("Selection root inaccessible — skipping without orphan detection: %1 (%2)"),
                       {log::pub(path), log::pub(error.reason())});
        pass.inaccessible.append(path);
        pass.markSubtreeSeen(prefix);
        break;
    }
}

// Pure work over the whole listing: on a worker, which the pass waits for.
QCoro::Task<void> Indexer::findOrphans(Pass& pass) {
    auto collect = [&pass](const std::atomic<bool>&) {
        // The listing's root stands for the account, never for a local item.
        if (const qsizetype root = pass.positionOf(u"/"); root >= 0) {
            pass.markSeen(root);
        }
        pass.byPath.forEachPosition([&pass](qsizetype at) {
            const StoredItem& item = pass.listedItems.at(at);
            if (!pass.isSeen(at) && indexing::isOrphanCandidate(item.serverPath, item)) {
                pass.orphans.insert(item.serverPath, item);
            }
        });
    };
    const CancellationToken runsToTheEnd = CancellationToken::none();
    co_await onWorker(*walk_.workers, std::move(collect), runsToTheEnd);
}

Indexer::IndexResult Indexer::resultOf(const Pass& pass, qint64 eventCount) {
    IndexResult result;
    result.eventCount = eventCount;
    for (auto it = pass.orphans.cbegin(); it != pass.orphans.cend(); ++it) {
        result.orphans.append(OrphanItem{it->id, it->isFolder, it.key()});
    }
    // Files first, folders after, each in listing order.
    std::stable_partition(result.orphans.begin(), result.orphans.end(),
                          [](const OrphanItem& orphan) { return !orphan.isFolder; });
    result.filtered = pass.filtered;
    result.unreachableSelections = pass.unreachable;
    result.inaccessibleSelections = pass.inaccessible;
    return result;
}

}  // namespace quillborn
