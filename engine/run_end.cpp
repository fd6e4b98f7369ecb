// The end of a run that emptied its queue without giving up: orphans become
// deferred deletions, those past the retention period are deleted on the
// server (files before folders), files that keep being uploaded unchanged are
// reported, and the summary is built before the sidecar goes up.

#include "api/api_error.h"
#include "engine/backup_engine.h"
#include "engine/backup_run_tally.h"
#include "engine/engine_log.h"

namespace quillborn {

namespace {

QString deletionLabel(const DeferredDeletion& item) {
    return QStringLiteral("(borttagning) ") + (item.serverPath.isEmpty() ? item.serverId : item.serverPath);
}

QString removingOrphanText() {
    return QStringLiteral("Removing orphan…");
}

}  // namespace

QCoro::Task<BackupEngine::Summary> BackupEngine::finishRun(RunTally& tally, QList<Indexer::OrphanItem> orphans,
                                                           CancellationToken cancel) {
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const QString clientId = clientId_;

    if (!orphans.isEmpty()) {
        QList<DeferredDeletion> rows;
        rows.reserve(orphans.size());
        const QDateTime now = clock_.now();
        for (const Indexer::OrphanItem& orphan : orphans) {
            rows.append(DeferredDeletion{orphan.id, orphan.serverPath, orphan.isFolder, clientId, now});
        }
        co_await db->markOrphans(rows);
    }

    QList<DeferredDeletion> due;
    if (const std::optional<QDateTime> cutoff = retentionCutoff(clock_.now(), keepDeletedFilesDays_)) {
        const QDateTime olderThan = *cutoff;
        due = co_await db->expiredOrphans(clientId, olderThan);
    }
    tally.total += due.size();

    // Retention applies while paused too: the pause gate holds events only.
    for (const DeferredDeletion& item : due) {
        cancel.throwIfCancelled();
        setState(State::working(Progress{tally.total, tally.succeeded, tally.failed, removingOrphanText()}));
        co_await deleteDueItem(item, tally, cancel);
    }

    QStringList suspected;
    try {
        const qint64 threshold = reuploadLoopThreshold;
        const std::optional<QDateTime> activeSince = tally.startedAt;
        suspected = co_await db->suspectedUploadLoopPaths(clientId, threshold, activeSince);
    } catch (...) {
        suspected.clear();
    }
    if (!suspected.isEmpty()) {
        engineLog().error(QStringLiteral("Re-upload loop suspected for %1 file(s) — uploaded unchanged %2+ runs in a "
                                         "row without appearing in the server listing"),
                          {log::pub(suspected.size()), log::pub(reuploadLoopThreshold)});
    }

    Summary summary;
    summary.totalEvents = tally.total;
    summary.succeeded = tally.succeeded;
    summary.failed = tally.failed;
    summary.durationSeconds = Clock::seconds(clock_.monotonic() - tally.startedMonotonic);
    summary.failures = runFailures_;
    summary.filtered = runFiltered_;
    summary.succeededPaths = runSucceededPaths_;
    summary.succeededPathsTruncated = runSucceededTruncated_;
    summary.suspectedUploadLoopPaths = suspected;

    co_await uploadTranslationsSidecar(cancel);
    setState(State::done(summary));
    activeTasks_.clear();
    co_return summary;
}

QCoro::Task<void> BackupEngine::deleteDueItem(DeferredDeletion item, RunTally& tally, CancellationToken cancel) {
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const std::shared_ptr<FilesAPI> files = c_.filesAPI;
    const QString label = deletionLabel(item);
    const QString serverId = item.serverId;

    std::exception_ptr error;
    try {
        co_await files->deleteItem(serverId, cancel);
    } catch (...) {
        error = std::current_exception();
    }

    bool alreadyGone = false;
    bool refused = false;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError&) {
            throw;
        } catch (const APIError& apiError) {
            alreadyGone = apiError.isNotFound();
            refused = apiError.isPermissionDenied();
        } catch (...) {
        }
    }

    if (!error) {
        std::exception_ptr removeError;
        try {
            co_await db->removeDeferredDeletion(serverId);
        } catch (...) {
            removeError = std::current_exception();
        }
        if (removeError) {
            // Deleted on the server but still recorded: the next run's delete
            // answers 404 and clears the row.
            runFailures_.append(FailedItem{label, engineErrorText(removeError)});
            ++tally.failed;
            co_return;
        }
        noteSucceeded(label);
        ++tally.succeeded;
    } else if (alreadyGone) {
        co_await db->removeDeferredDeletion(serverId);
        noteSucceeded(label);
        ++tally.succeeded;
    } else if (refused) {
        // Not ours to delete: never asked again.
        co_await db->removeDeferredDeletion(serverId);
        runFailures_.append(FailedItem{label, engineErrorText(error)});
        ++tally.failed;
    } else {
        // The row stays; the next run tries again (a 409 among these).
        runFailures_.append(FailedItem{label, engineErrorText(error)});
        ++tally.failed;
    }
}

}  // namespace quillborn
