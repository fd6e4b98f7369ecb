/*
 * Carries out the application's selection commands as state database calls for the current client
 * and wraps each outcome in an EngineResponse. The four commands that change something pass a
 * coroutine to changeSelection, which runs it, reads the active selections back, emits them,
 * reloads the file watcher and replies with that same list. The three reading commands query the
 * database themselves and emit nothing. Both paths need a client id, hold the keep-alive token
 * across their suspensions and turn a std::exception from the database into a failure reply.
 */
#include "service/backup_selections.h"

#include "service/error_text.h"
#include "service/selection_request.h"

namespace quillborn {
namespace {

SelectionState selectionState(LifecycleState state) {
    switch (state) {
    case LifecycleState::active:
        return SelectionState::active;
    case LifecycleState::paused:
        return SelectionState::paused;
    case LifecycleState::removedPendingRetention:
        return SelectionState::removedPendingRetention;
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // warn when a new state is left unmapped.
    return SelectionState::active;
}

// Keeps the order of the rows, so the emitted list and the replies show selections as the database
// returned them.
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

// The argument completes the sentence: "list selections" gives "Not registered — cannot list
// selections". It is read as Latin-1, so keep it to plain ASCII.
EngineResponse notRegistered(const char* what) {
    return EngineResponse::failure(QStringLiteral("Not registered — cannot ") + QLatin1String(what));
}

EngineResponse failed(const char* prefix, const std::exception& error) {
    return EngineResponse::failure(QLatin1String(prefix) + QStringLiteral(" failed: ") + errorText(error));
}

}  // namespace

BackupSelections::BackupSelections(BackupSide& side, BackupRuns& runs, BackupSettings& settings,
                                   BackupTriggers& triggers)
    : side_(side), runs_(runs), settings_(settings), triggers_(triggers) {}

// The coroutine frame copies only the two pointers, not their text, so callers must pass strings
// that outlive every suspension; literals do. The change is taken by value because its captures
// have to stay alive while it is awaited.
QCoro::Task<EngineResponse> BackupSelections::changeSelection(
    const char* what, const char* failurePrefix, std::function<QCoro::Task<void>(QString clientId)> change) {
    const std::shared_ptr<void> alive = side_.keepAlive();
    const std::optional<QString> clientId = side_.resolveClientId();
    if (!clientId) {
        co_return notRegistered(what);
    }
    QList<SelectionDTO> selections;
    try {
        co_await change(*clientId);
        // Read back after the change instead of patched in memory, so the list carries what the
        // database decided, such as the server root name. If this read throws, the reply is a
        // failure even though the change has already run.
        const QList<SelectionPath> rows = co_await side_.seams.stateDB->activeSelections(*clientId);
        selections = selectionDTOs(rows);
    } catch (const std::exception& error) {
        co_return failed(failurePrefix, error);
    }
    // Reached only when both the change and the read succeeded: a failed command publishes nothing
    // and leaves the watcher alone. The reload is awaited before the reply is returned.
    side_.emitSelections(selections);
    co_await triggers_.reloadFSWatcher();
    co_return response::Selections{.value = selections};
}

QCoro::Task<EngineResponse> BackupSelections::addSelection(QString localPath, std::optional<QByteArray> bookmarkData) {
    if (const std::optional<QString> problem = invalidSelectionRequest(localPath, bookmarkData)) {
        // Checked before the registration: nothing from outside reaches the store unchecked.
        co_return EngineResponse::failure(QStringLiteral("addSelection failed: ") + *problem);
    }
    // Named, and every awaited result named too: g++ 12 destroys temporaries
    // of a co_await expression twice.
    std::function<QCoro::Task<void>(QString)> change = [this, localPath,
                                                        bookmarkData](QString clientId) -> QCoro::Task<void> {
        const QDateTime now = side_.seams.clock->now();
        co_await side_.seams.stateDB->addSelection(localPath, clientId, bookmarkData, now);
    };
    const EngineResponse reply = co_await changeSelection("add selection", "addSelection", std::move(change));
    co_return reply;
}

// The retention decides between two kinds of removal. With 7 days the row stays behind as
// removedPendingRetention; with −1 it is deleted outright.
QCoro::Task<EngineResponse> BackupSelections::removeSelection(QString localPath) {
    std::function<QCoro::Task<void>(QString)> change = [this, localPath](QString clientId) -> QCoro::Task<void> {
        // The run's events may still refer to the selection: let it finish.
        co_await runs_.awaitRunTask();
        // Read after the wait, so a retention changed while the run was finishing is the one that
        // counts.
        const std::optional<qint64> days = settings_.keepDeletedDays();
        // An unset retention takes the same branch as −1, while 0 counts as a retention and goes
        // through removeSelection.
        if (days && *days >= 0) {
            co_await side_.seams.stateDB->removeSelection(localPath, clientId);
        } else {
            co_await side_.seams.stateDB->deleteSelectionRow(localPath, clientId);
        }
    };
    const EngineResponse reply = co_await changeSelection("remove selection", "removeSelection", std::move(change));
    co_return reply;
}

QCoro::Task<EngineResponse> BackupSelections::pauseSelection(QString localPath) {
    std::function<QCoro::Task<void>(QString)> change = [this, localPath](QString clientId) -> QCoro::Task<void> {
        const QDateTime now = side_.seams.clock->now();
        co_await side_.seams.stateDB->pauseSelection(localPath, clientId, now);
    };
    const EngineResponse reply = co_await changeSelection("pause selection", "pauseSelection", std::move(change));
    co_return reply;
}

QCoro::Task<EngineResponse> BackupSelections::resumeSelection(QString localPath) {
    std::function<QCoro::Task<void>(QString)> change = [this, localPath](QString clientId) -> QCoro::Task<void> {
        const QDateTime now = side_.seams.clock->now();
        co_await side_.seams.stateDB->resumeSelection(localPath, clientId, now);
    };
    const EngineResponse reply = co_await changeSelection("resume selection", "resumeSelection", std::move(change));
    co_return reply;
}

QCoro::Task<EngineResponse> BackupSelections::listSelections() {
    const std::shared_ptr<void> alive = side_.keepAlive();
    const std::optional<QString> clientId = side_.resolveClientId();
    if (!clientId) {
        co_return notRegistered("list selections");
    }
    try {
        const QList<SelectionPath> rows = co_await side_.seams.stateDB->activeSelections(*clientId);
        co_return response::Selections{.value = selectionDTOs(rows)};
    } catch (const std::exception& error) {
        co_return failed("listSelections", error);
    }
}

QCoro::Task<EngineResponse> BackupSelections::listInactiveSelections() {
    const std::shared_ptr<void> alive = side_.keepAlive();
    const std::optional<QString> clientId = side_.resolveClientId();
    if (!clientId) {
        co_return notRegistered("list inactive selections");
    }
    try {
        // Holds paused rows as well as those pending removal; the state in each DTO tells them
        // apart.
        const QList<SelectionPath> rows = co_await side_.seams.stateDB->inactiveSelections(*clientId);
        co_return response::Selections{.value = selectionDTOs(rows)};
    } catch (const std::exception& error) {
        co_return failed("listInactiveSelections", error);
    }
}

QCoro::Task<EngineResponse> BackupSelections::selectionServerStats(QString localPath) {
    const std::shared_ptr<void> alive = side_.keepAlive();
    const std::optional<QString> clientId = side_.resolveClientId();
    if (!clientId) {
        co_return notRegistered("read selection stats");
    }
    try {
        // All selections, not just the active ones, because a paused folder must still be found
        // here.
        const QList<SelectionPath> rows = co_await side_.seams.stateDB->selections(*clientId);
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&localPath](const SelectionPath& r) { return r.localPath == localPath; });
        // A path without a row is answered with default stats, not with a failure. The comparison
        // is exact, so the path must be spelled as it was stored.
        if (row == rows.end()) {
            co_return response::SelectionServerStats{.value = SelectionServerStatsDTO{}};
        }
        // The lookup goes by server root name, not by local path. The iterator points into rows,
        // which must stay in this frame across the await.
        const StateDB::SubtreeStats stats =
            co_await side_.seams.stateDB->serverSubtreeStats(*clientId, row->serverRootName);
        co_return response::SelectionServerStats{
            .value = SelectionServerStatsDTO{.fileCount = stats.fileCount, .totalBytes = stats.totalBytes}};
    } catch (const std::exception& error) {
        co_return failed("selectionServerStats", error);
    }
}

}  // namespace quillborn
