// The seven selection commands and the file watcher over the active
// selections.

#include "service/backup_handler.h"
#include "service/error_text.h"
#include "service/selection_request.h"

namespace quillborn {
namespace {

// Serves the selection commands and keeps the file watcher on the active rows. Each changing
// command wraps its store call in a small coroutine and gives it to changeSelection, which
// resolves the client, runs the change, reads the active rows back, announces them, reloads the
// watcher and replies with the list. The reading commands query the store directly for the same
// client and announce nothing. Store errors derived from std::exception become failure replies.
SelectionState selectionState(LifecycleState state) {
    switch (state) {
    case LifecycleState::active:
        return SelectionState::active;
    case LifecycleState::paused:
        return SelectionState::paused;
    case LifecycleState::removedPendingRetention:
        return SelectionState::removedPendingRetention;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new state is not handled.
    return SelectionState::active;
}

QList<SelectionDTO> selectionDTOs(const QList<SelectionPath>& rows) {
    QList<SelectionDTO> list;
    list.reserve(rows.size());
    for (const SelectionPath& row : rows) {
        list.append(SelectionDTO{.localPath = row.localPath,
                                 .clientId = row.clientId,
                                 .serverRootName = row.serverRootName,
                                 .state = selectionState(row.state),
                                 .stateChangedAt = row.stateChangedAt});
    }
    return list;
}

// The argument completes the sentence: "pause selection" gives "Not registered — cannot pause
// selection".
EngineResponse notRegistered(const char* what) {
    return EngineResponse::failure(QStringLiteral("Not registered — cannot ") + QLatin1String(what));
}

// The prefix is the command's name, so an error in pauseSelection reads "pauseSelection failed: "
// followed by the error's text.
EngineResponse failed(const char* prefix, const std::exception& error) {
    return EngineResponse::failure(QLatin1String(prefix) + QStringLiteral(" failed: ") + errorText(error));
}

}  // namespace

// Takes the change by value, so the closure stays in this coroutine's frame while the coroutine it
// created runs. A lambda coroutine reaches its captures through the closure, and a closure
// destroyed too early would leave it reading freed memory.
QCoro::Task<EngineResponse> BackupHandler::changeSelection(const char* what, const char* failurePrefix,
                                                           std::function<QCoro::Task<void>(QString clientId)> change) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    if (!clientId) {
        co_return notRegistered(what);
    }
    QList<SelectionDTO> selections;
    try {
        // The rows are read back after the change instead of being worked out here, so the event
        // and the reply show what the store holds. If either call throws, there is no event and no
        // reload.
        co_await change(*clientId);
        const QList<SelectionPath> rows = co_await seams_.stateDB->activeSelections(*clientId);
        selections = selectionDTOs(rows);
    } catch (const std::exception& error) {
        co_return failed(failurePrefix, error);
    }
    if (callbacks_.selectionsChanged) {
        callbacks_.selectionsChanged(selections);
    }
    // Awaited, so the watcher has been brought up to date before the reply goes out. A store error
    // during the reload is logged there and does not turn the finished change into a failure.
    co_await reloadFSWatcher();
    co_return response::Selections{.value = selections};
}

QCoro::Task<EngineResponse> BackupHandler::addSelection(QString localPath, std::optional<QByteArray> bookmarkData) {
    if (const std::optional<QString> problem = invalidSelectionRequest(localPath, bookmarkData)) {
        // Checked before the registration: nothing from outside reaches the store unchecked.
        co_return EngineResponse::failure(QStringLiteral("addSelection failed: ") + *problem);
    }
    // Named, and every awaited result named too: g++ 12 destroys temporaries
    // of a co_await expression twice.
    std::function<QCoro::Task<void>(QString)> change = [this, localPath,
                                                        bookmarkData](QString clientId) -> QCoro::Task<void> {
        const QDateTime now = seams_.clock->now();
        co_await seams_.stateDB->addSelection(localPath, clientId, bookmarkData, now);
    };
    const EngineResponse reply = co_await changeSelection("add selection", "addSelection", std::move(change));
    co_return reply;
}

// The wait for the run happens inside the change, so an unregistered client is refused at once
// without waiting for a backup.
QCoro::Task<EngineResponse> BackupHandler::removeSelection(QString localPath) {
    std::function<QCoro::Task<void>(QString)> change = [this, localPath](QString clientId) -> QCoro::Task<void> {
        // The run's events may still refer to the selection: let it finish.
        co_await awaitRunTask();
        // Read after the wait, so a setting changed during the run counts. With 30 or 0 days the
        // selection goes through removeSelection; with -1 or no value its row is deleted outright.
        const std::optional<qint64> days = keepDeletedDays_.value();
        if (days && *days >= 0) {
            co_await seams_.stateDB->removeSelection(localPath, clientId);
        } else {
            co_await seams_.stateDB->deleteSelectionRow(localPath, clientId);
        }
    };
    const EngineResponse reply = co_await changeSelection("remove selection", "removeSelection", std::move(change));
    co_return reply;
}

// The time comes from the injected clock, as in the other changes, so the stored times follow one
// source.
QCoro::Task<EngineResponse> BackupHandler::pauseSelection(QString localPath) {
    std::function<QCoro::Task<void>(QString)> change = [this, localPath](QString clientId) -> QCoro::Task<void> {
        const QDateTime now = seams_.clock->now();
        co_await seams_.stateDB->pauseSelection(localPath, clientId, now);
    };
    const EngineResponse reply = co_await changeSelection("pause selection", "pauseSelection", std::move(change));
    co_return reply;
}

// The counterpart of pauseSelection. The reload in changeSelection then gives the watcher the
// paths that are active after the change.
QCoro::Task<EngineResponse> BackupHandler::resumeSelection(QString localPath) {
    std::function<QCoro::Task<void>(QString)> change = [this, localPath](QString clientId) -> QCoro::Task<void> {
        const QDateTime now = seams_.clock->now();
        co_await seams_.stateDB->resumeSelection(localPath, clientId, now);
    };
    const EngineResponse reply = co_await changeSelection("resume selection", "resumeSelection", std::move(change));
    co_return reply;
}

// Only reads: neither the change event nor a watcher reload follows. self keeps the handler alive
// across the store call.
QCoro::Task<EngineResponse> BackupHandler::listSelections() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    if (!clientId) {
        co_return notRegistered("list selections");
    }
    try {
        const QList<SelectionPath> rows = co_await seams_.stateDB->activeSelections(*clientId);
        co_return response::Selections{.value = selectionDTOs(rows)};
    } catch (const std::exception& error) {
        co_return failed("listSelections", error);
    }
}

// Same course as listSelections, over the rows the store counts as inactive.
QCoro::Task<EngineResponse> BackupHandler::listInactiveSelections() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    if (!clientId) {
        co_return notRegistered("list inactive selections");
    }
    try {
        const QList<SelectionPath> rows = co_await seams_.stateDB->inactiveSelections(*clientId);
        co_return response::Selections{.value = selectionDTOs(rows)};
    } catch (const std::exception& error) {
        co_return failed("listInactiveSelections", error);
    }
}

QCoro::Task<EngineResponse> BackupHandler::selectionServerStats(QString localPath) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    if (!clientId) {
        co_return notRegistered("read selection stats");
    }
    try {
        // Looks through the client's selections, not just the active ones that listSelections
        // returns.
        const QList<SelectionPath> rows = co_await seams_.stateDB->selections(*clientId);
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&localPath](const SelectionPath& r) { return r.localPath == localPath; });
        // An unknown path is not an error: the reply carries default statistics, so a selection
        // that disappeared a moment ago causes no failure.
        if (row == rows.end()) {
            co_return response::SelectionServerStats{.value = SelectionServerStatsDTO{}};
        }
        // The server side is addressed by the row's serverRootName; the local path served only to
        // find the row.
        const StateDB::SubtreeStats stats = co_await seams_.stateDB->serverSubtreeStats(*clientId, row->serverRootName);
        co_return response::SelectionServerStats{
            .value = SelectionServerStatsDTO{.fileCount = stats.fileCount, .totalBytes = stats.totalBytes}};
    } catch (const std::exception& error) {
        co_return failed("selectionServerStats", error);
    }
}

QCoro::Task<void> BackupHandler::reloadFSWatcher() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    // Decided before the store is read: in another mode, or without a client, the watcher is
    // stopped but its object is kept for a later start.
    if (scheduler_.mode() != ScheduleMode::realtime || !clientId) {
        stopFSWatcher(false);
        co_return;
    }
    QList<SelectionPath> rows;
    try {
        rows = co_await seams_.stateDB->activeSelections(*clientId);
    } catch (const std::exception& error) {
        log_.error(QStringLiteral("Failed to load selections for watcher: %1"), {log::pub(errorText(error))});
        // The watcher is left as it was, so after a failed read it goes on with its former paths
        // instead of going silent.
        co_return;
    }
    QStringList paths;
    for (const SelectionPath& row : rows) {
        paths.append(row.localPath);
    }
    if (paths.isEmpty()) {
        // With nothing to watch the object goes too; a later reload that finds paths creates a new
        // one.
        stopFSWatcher(true);
        co_return;
    }
    if (!fsWatcher_) {
        const Weak weak = weak_from_this();
        // The handler owns the watcher, so the callback holds it weakly; an owning pointer would
        // make a cycle in which neither is ever freed.
        fsWatcher_ = std::make_unique<FSWatcher>(*seams_.clock, [weak] {
            if (const std::shared_ptr<BackupHandler> handler = weak.lock()) {
                handler->handleFSWatcherTrigger();
            }
        });
    }
    // Gets the full list on each reload, not the difference from the last one.
    fsWatcher_->start(paths);
}

// Does nothing when there is no watcher, so callers need not check first. Without drop the object
// stays and the next reload starts it again.
void BackupHandler::stopFSWatcher(bool drop) {
    if (fsWatcher_) {
        fsWatcher_->stop();
        if (drop) {
            fsWatcher_.reset();
        }
    }
}

}  // namespace quillborn
