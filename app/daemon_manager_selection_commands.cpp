// The backup selections: adding, pausing, removing and resuming a folder, the
// list of paused and removed ones, and one selection's totals on the server.

#include "app/daemon_manager.h"
#include "app/engine_error_text.h"

namespace quillborn::app {

namespace {

// The service's refusal as the selection screens show it; none for trouble
// that is not a refusal.
std::optional<QString> selectionRefusal(const DaemonClientError& error) {
    // A failed command carries its own message, which is passed on as the service worded it.
    if (error.kind() == DaemonClientError::Case::commandFailed) {
        return error.message();
    }
    // A rejection is shown by its code, in the user's language, instead of by its message. The
    // dereference relies on this kind of error carrying a code.
    if (error.kind() == DaemonClientError::Case::commandRejected) {
        return localizedEngineErrorMessage(*error.rejectionCode());
    }
    return std::nullopt;
}

}  // namespace

// Replaces the whole list, never merges into it. The fetched flag is set second, so whoever reacts
// to the flag already finds the new list in place.
void DaemonManager::applySelectionReply(const QList<SelectionDTO>& selections) {
    selections_->setSelections(selections);
    selections_->setSelectionsHaveBeenFetched(true);
}

// Sends a change whose refusal the user should see. A refusal becomes the selection error on
// screen, while other trouble, such as a lost connection, goes to the log under failureFormat. The
// caller gets an empty optional in both cases. A success does not clear an earlier selection
// error: that is left to the callers, once they have the new list.
QCoro::Task<std::optional<EngineResponse>> DaemonManager::sendSelectionChange(EngineCommand command,
                                                                              const char* failureFormat) {
    QPointer<DaemonManager> self(this);
    try {
        EngineResponse reply = co_await send(command);
        co_return reply;
    } catch (const DaemonClientError& error) {
        // send suspends, so the manager may be gone by the time its error arrives here; both
        // branches below use members.
        if (!self) {
            co_return std::nullopt;
        }
        const std::optional<QString> refusal = selectionRefusal(error);
        if (refusal) {
            selections_->setSelectionError(refusal);
        } else {
            log_.error(QString::fromUtf8(failureFormat), {error.description()});
        }
    }
    co_return std::nullopt;
}

// Also run at the end of pausing, removing and resuming, because the replies to those commands
// update only the main list. On failure the old inactive list stays.
QCoro::Task<void> DaemonManager::listInactiveSelections() {
    QPointer<DaemonManager> self(this);
    const EngineCommand query = command::ListInactiveSelections{};
    const std::optional<EngineResponse> reply =
        co_await sendLogged(query, "listInactiveSelections failed (inactive selections left unchanged): %1");
    if (!self || !reply) {
        co_return;
    }
    if (const auto* selections = reply->getIf<response::Selections>()) {
        selections_->setInactiveSelections(selections->value);
    }
}

QCoro::Task<void> DaemonManager::addSelection(QString localPath, std::optional<QByteArray> bookmarkData) {
    QPointer<DaemonManager> self(this);
    // Before anything is sent: the service reports the new list in an event
    // that may come before the reply (see migrateOnboardingFlags).
    foldersChosenThisSession_ = true;
    // The selection's scan reports through events; the addition goes out
    // even when the subscription could not be made.
    co_await subscribeToEvents();
    // The wait for the subscription may have outlived the manager, and sending needs it.
    if (!self) {
        co_return;
    }
    const EngineCommand add = command::AddSelection{.localPath = localPath, .bookmarkData = bookmarkData};
    const std::optional<EngineResponse> reply = co_await sendSelectionChange(add, "addSelection failed: %1");
    if (!self || !reply) {
        co_return;
    }
    // Without a list in the reply, neither the selections nor the error on screen nor the
    // re-authorization set is changed.
    const auto* selections = reply->getIf<response::Selections>();
    if (!selections) {
        co_return;
    }
    applySelectionReply(selections->value);
    // Clears what an earlier refused attempt left on screen.
    selections_->setSelectionError(std::nullopt);
    // Adding a folder again is how its access is granted anew.
    const QStringList& needing = selections_->selectionsNeedingReauthorization();
    // Works on a copy, since the reference points at the list held by selections_. With "/a" and
    // "/b" waiting and "/a" added again, "/b" remains; a path that was not waiting leaves the set
    // as it was.
    QSet<QString> stillNeeding(needing.begin(), needing.end());
    stillNeeding.remove(localPath);
    updateSelectionsNeedingReauthorization(stillNeeding);
}

// Goes through sendLogged, so a refusal ends up in the log and not as a selection error, unlike
// adding and resuming.
QCoro::Task<void> DaemonManager::pauseSelection(QString localPath) {
    QPointer<DaemonManager> self(this);
    const EngineCommand pause = command::PauseSelection{.localPath = localPath};
    const std::optional<EngineResponse> reply = co_await sendLogged(pause, "pauseSelection failed: %1");
    if (!self || !reply) {
        co_return;
    }
    if (const auto* selections = reply->getIf<response::Selections>()) {
        applySelectionReply(selections->value);
    }
    // Needs no further check of self: nothing has suspended since the last one.
    co_await listInactiveSelections();
}

// True means that the service replied to the removal. It does not depend on the kind of reply, nor
// on whether the inactive list could be read afterwards. False covers a failed command and a
// manager that was destroyed during the wait.
QCoro::Task<bool> DaemonManager::removeSelection(QString localPath) {
    QPointer<DaemonManager> self(this);
    const EngineCommand remove = command::RemoveSelection{.localPath = localPath};
    const std::optional<EngineResponse> reply = co_await sendLogged(remove, "removeSelection failed: %1");
    if (!self || !reply) {
        co_return false;
    }
    if (const auto* selections = reply->getIf<response::Selections>()) {
        applySelectionReply(selections->value);
    }
    co_await listInactiveSelections();
    co_return true;
}

// A folder that cannot be resumed shows its refusal on screen, so this takes the same sending path
// as addSelection. The old error is cleared only when the reply brings a list.
QCoro::Task<void> DaemonManager::resumeSelection(QString localPath) {
    QPointer<DaemonManager> self(this);
    const EngineCommand resume = command::ResumeSelection{.localPath = localPath};
    const std::optional<EngineResponse> reply = co_await sendSelectionChange(resume, "resumeSelection failed: %1");
    if (!self || !reply) {
        co_return;
    }
    if (const auto* selections = reply->getIf<response::Selections>()) {
        applySelectionReply(selections->value);
        selections_->setSelectionError(std::nullopt);
    }
    co_await listInactiveSelections();
}

// An empty optional stands for both a failed query and a reply of another kind, so callers cannot
// read it as zero totals. No member is used after the await, hence no guard.
QCoro::Task<std::optional<SelectionServerStatsDTO>> DaemonManager::selectionServerStats(QString localPath) {
    const EngineCommand query = command::SelectionServerStats{.localPath = localPath};
    const std::optional<EngineResponse> reply = co_await sendLogged(query, "selectionServerStats failed: %1");
    if (!reply) {
        co_return std::nullopt;
    }
    if (const auto* stats = reply->getIf<response::SelectionServerStats>()) {
        SelectionServerStatsDTO value = stats->value;
        co_return value;
    }
    co_return std::nullopt;
}

}  // namespace quillborn::app
