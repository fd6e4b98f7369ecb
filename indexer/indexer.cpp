#include "indexer/indexer.h"

#include "core/on_worker.h"
#include "indexer/indexer_pass.h"
#include "persistence/path_translator.h"

#include <algorithm>
#include <map>

namespace quillborn {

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

QCoro::Task<QHash<QString, UploadEvidenceRecord>> Indexer::reconcileUploadEvidence(Pass& pass) {
    QHash<QString, UploadEvidenceRecord> evidence = co_await stateDB_->uploadEvidence(clientId_);
    if (evidence.isEmpty()) {
        co_return evidence;
    }
    QStringList voided;
    QHash<QString, QString> bindings;
    for (auto it = evidence.begin(); it != evidence.end();) {
        UploadEvidenceRecord& record = it.value();
        const auto entry = pass.byPath.constFind(it.key());
        bool keep = entry != pass.byPath.cend() && !entry->isFolder && record.size == entry->size
                    && (!record.serverId || *record.serverId == entry->id);
        if (keep) {
            const auto recorded = parseServerDate(record.modified);
            const auto listed = parseServerDate(entry->modified);
            keep = recorded && listed && std::abs(recorded->msecsTo(*listed)) <= evidenceToleranceMs;
        }
        if (!keep) {
            voided.append(it.key());
            it = evidence.erase(it);
            continue;
        }
        if (!record.serverId) {
            bindings.insert(it.key(), entry->id);
            record.serverId = entry->id;
        }
        ++it;
    }
    const qint64 voidedCount = voided.size();
    co_await stateDB_->applyUploadEvidenceReconciliation(clientId_, std::move(voided), std::move(bindings));
    if (voidedCount > 0) {
        logger().info(QStringLiteral("Upload evidence: voided %1 row(s) no longer matching the server listing"),
                      {log::pub(voidedCount)});
    }
    co_return evidence;
}

QCoro::Task<Indexer::IndexResult> Indexer::runIndex(CancellationToken cancel) {
    const std::shared_ptr<Indexer> self = shared_from_this();
    Pass pass;
    // Walks started ahead, by local path. Whatever is left of them when the
    // pass ends (failed listing, cancellation, a selection paused meanwhile)
    // is stopped and dropped.
    CancellationSource walkSource = CancellationSource::linkedTo(cancel);
    struct StopWalks {
        CancellationSource& source;
        ~StopWalks() { source.cancel(); }
    } stopWalks{walkSource};
    std::map<QString, QCoro::Task<std::vector<LocalWalker::Entry>>> walksAhead;
    try {
        setState(State::make(State::Case::fetchingServerTree));
        QCoro::Task<void> listing = fetchServerTree(pass, cancel);
        try {
            // The walks read only the disk: start them while the listing is
            // fetched and stored. Nothing here may leave before `listing` is
            // awaited, which uses this frame.
            const QList<SelectionPath> known = co_await stateDB_->selections(clientId_);
            const CancellationToken walkToken = walkSource.token();
            for (const SelectionPath& selection : known) {
                if (selection.state == LifecycleState::active && !walksAhead.count(selection.localPath)) {
                    walksAhead.emplace(selection.localPath, LocalWalker::walk(walk_, selection.localPath, walkToken,
                                                                              selection.bookmarkData));
                }
            }
        } catch (...) {
            // Nothing walked ahead; the read below reports a database failure.
        }
        co_await std::move(listing);

        const QList<SelectionPath> selections = co_await stateDB_->selections(clientId_);
        if (selections.isEmpty()) {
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

        // Every walk ends before the first write of the pass's own results.
        // Failures are kept for their selection's turn below; cancellation
        // ends the pass here.
        std::vector<WalkOutcome> walks;
        walks.reserve(std::size_t(active.size()));
        for (const SelectionPath& selection : active) {
            auto ahead = walksAhead.find(selection.localPath);
            QCoro::Task<std::vector<LocalWalker::Entry>> walking =
                ahead != walksAhead.end()
                    ? std::move(ahead->second)
                    : LocalWalker::walk(walk_, selection.localPath, cancel, selection.bookmarkData);
            if (ahead != walksAhead.end()) {
                walksAhead.erase(ahead);
            }
            try {
                std::vector<LocalWalker::Entry> entries = co_await std::move(walking);
                walks.emplace_back(std::move(entries));
            } catch (const CancelledError&) {
                throw;
            } catch (...) {
                walks.emplace_back(std::current_exception());
            }
        }

        co_await stateDB_->clearEvents(clientId_);
        const QDateTime passStart = walk_.clock->now();
        co_await stateDB_->pruneUploadLedger(clientId_, passStart.addSecs(-uploadLedgerRetentionSeconds));
        pass.ledgerPaths = co_await stateDB_->uploadLedgerPaths(clientId_);

        for (qsizetype index = 0; index < active.size(); ++index) {
            const SelectionPath& selection = active[index];
            setState(State::make(State::Case::walkingLocal, selection.localPath));
            try {
                WalkOutcome& walked = walks[std::size_t(index)];
                if (const auto* error = std::get_if<std::exception_ptr>(&walked)) {
                    std::rethrow_exception(*error);
                }
                std::vector<LocalWalker::Entry> entries = std::move(std::get<0>(walked));
                SelectionResult result = co_await indexSelection(selection, std::move(entries), pass);
                pass.events.append(result.events);
                pass.filtered.append(result.filtered);
                pass.ledgerPathsToClear.append(result.ledgerPathsToClear);
                // Merge the smaller set into the larger: the first selection's
                // set is most of the listing.
                if (result.seenPaths.size() > pass.seenPaths.size()) {
                    std::swap(result.seenPaths, pass.seenPaths);
                }
                pass.seenPaths.unite(result.seenPaths);
                pass.renameCandidates.insert(result.renameCandidates);
            } catch (const WalkError& error) {
                const QString path = error.path();
                const QString prefix = QLatin1Char('/') + selection.serverRootName;
                switch (error.kind()) {
                case WalkError::Case::selectionRootMissing:
                    logger().info(QStringLiteral("Selection root no longer exists — treating as user deletion: %1"),
                                  {log::pub(path)});
                    break;
                case WalkError::Case::volumeNotMounted:
                    logger().error(
                        QStringLiteral("Selection volume not mounted — skipping without orphan detection: %1"),
                        {log::pub(path)});
                    pass.unreachable.append(path);
                    indexing::markSubtreeSeen(pass.sortedPaths(), prefix, pass.seenPaths);
                    break;
                case WalkError::Case::selectionRootInaccessible:
                    logger().error(
                        QStringLiteral("Selection root inaccessible — skipping without orphan detection: %1 (%2)"),
                        {log::pub(path), log::pub(error.reason())});
                    pass.inaccessible.append(path);
                    indexing::markSubtreeSeen(pass.sortedPaths(), prefix, pass.seenPaths);
                    break;
                }
            }
        }
        for (const SelectionPath& selection : paused) {
            indexing::markSubtreeSeen(pass.sortedPaths(), QLatin1Char('/') + selection.serverRootName, pass.seenPaths);
        }

        setState(State::make(State::Case::diffing));
        // Pure work over the whole listing: on a worker, which the pass waits for.
        auto findOrphans = [&pass](const std::atomic<bool>&) {
            for (auto it = pass.byPath.cbegin(); it != pass.byPath.cend(); ++it) {
                if (!pass.seenPaths.contains(it.key()) && indexing::isOrphanCandidate(it.key(), it.value())) {
                    pass.orphans.insert(it.key(), it.value());
                }
            }
        };
        const CancellationToken runsToTheEnd = CancellationToken::none();
        co_await onWorker(*walk_.workers, std::move(findOrphans), runsToTheEnd);
        // Named: a converted pointer must not be a temporary handed to a coroutine.
        const std::shared_ptr<UserSettingsStore> settings = stateDB_;
        const bool renameDetection = co_await renameDetectionEnabled(settings);
        QHash<QString, UploadEvidenceRecord> evidence = co_await reconcileUploadEvidence(pass);
        co_await detectRenames(pass, std::move(evidence), renameDetection, cancel);
        co_await stateDB_->clearUploadLedgerEntries(clientId_, pass.ledgerPathsToClear);
        const qint64 eventCount = pass.events.size();
        co_await stateDB_->enqueue(pass.events);

        IndexResult result;
        result.eventCount = eventCount;
        for (auto it = pass.orphans.cbegin(); it != pass.orphans.cend(); ++it) {
            result.orphans.append(OrphanItem{it->id, it->isFolder, it.key()});
        }
        std::stable_partition(result.orphans.begin(), result.orphans.end(),
                              [](const OrphanItem& orphan) { return !orphan.isFolder; });
        result.filtered = pass.filtered;
        result.unreachableSelections = pass.unreachable;
        result.inaccessibleSelections = pass.inaccessible;
        setState(State::make(State::Case::done, {}, eventCount));
        co_return result;
    } catch (const IndexerError& error) {
        setState(State::make(State::Case::failed, {}, 0, error.description()));
        throw;
    } catch (const CancelledError&) {
        setState(State::make(State::Case::failed, {}, 0, QStringLiteral("cancelled")));
        throw;
    } catch (const std::exception& error) {
        setState(State::make(State::Case::failed, {}, 0, QString::fromUtf8(error.what())));
        throw;
    } catch (...) {
        setState(State::make(State::Case::failed, {}, 0, QStringLiteral("unknown error")));
        throw;
    }
}

}  // namespace quillborn
