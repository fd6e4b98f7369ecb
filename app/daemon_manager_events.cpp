// Applying the service's events to the observable state.

#include "app/daemon_manager.h"

#include <algorithm>

namespace quillborn::app {

namespace {

// Service events enter through handleEvent, which logs them and hands their payloads to the
// matching apply method, and that method writes them into the account, selections or activity
// state. Backup, restore and photos runs each drive their own RunMeter through start, move and
// stop, but share one series of throughput samples. The run handlers look at the stored state
// before overwriting it, because history entries and notifications belong to the step into an end
// state and not to a repeat of it. Requests to the service that follow from an event are started
// detached, so applying the event does not wait for them.
template <class Kind>
QString kindName(Kind kind) {
    return rawValue(kind);
}

}  // namespace

void DaemonManager::handleEvent(const EngineEvent& event) {
    switch (event.kind()) {
    case EngineEvent::Kind::authStateChanged: {
        const auto& state = event.getIf<event::AuthStateChanged>()->value;
        log_.info(QStringLiteral("Auth state changed: %1"), {kindName(state.kind)});
        applyAuthState(state);
        break;
    }
    case EngineEvent::Kind::registrationStateChanged: {
        const auto& state = event.getIf<event::RegistrationStateChanged>()->value;
        log_.info(QStringLiteral("Registration state changed: %1"), {kindName(state.kind)});
        applyRegistrationState(state);
        break;
    }
    case EngineEvent::Kind::selectionsChanged: {
        const auto& selections = event.getIf<event::SelectionsChanged>()->value;
        log_.info(QStringLiteral("Selections changed: %1 item(s)"), {log::pub(selections.size())});
        applySelections(selections);
        break;
    }
    case EngineEvent::Kind::backupStateChanged: {
        const auto& state = event.getIf<event::BackupStateChanged>()->value;
        log_.info(QStringLiteral("Backup state changed: %1"), {kindName(state.kind)});
        applyBackupState(state);
        break;
    }
    case EngineEvent::Kind::restoreStateChanged: {
        const auto& state = event.getIf<event::RestoreStateChanged>()->value;
        log_.info(QStringLiteral("Restore state changed: %1"), {kindName(state.kind)});
        applyRestoreState(state);
        break;
    }
    case EngineEvent::Kind::photosBackupStateChanged: {
        const auto& state = event.getIf<event::PhotosBackupStateChanged>()->value;
        // Progress events repeat the same kind with new byte counts, so only a change of kind is
        // logged. The check has to come before applyPhotosState, which overwrites the state it
        // compares with.
        if (!activity_->photosState() || activity_->photosState()->kind != state.kind) {
            log_.info(QStringLiteral("Photos backup state changed: %1"), {kindName(state.kind)});
        }
        applyPhotosState(state);
        break;
    }
    case EngineEvent::Kind::photosRestoreStateChanged: {
        const auto& state = event.getIf<event::PhotosRestoreStateChanged>()->value;
        log_.info(QStringLiteral("Photos restore state changed: %1"), {kindName(state.kind)});
        applyPhotosRestoreState(state);
        break;
    }
    case EngineEvent::Kind::networkChanged: {
        const bool connected = event.getIf<event::NetworkChanged>()->connected;
        log_.info(QStringLiteral("Network: %1"),
                  {connected ? QStringLiteral("connected") : QStringLiteral("disconnected")});
        activity_->setNetworkConnected(connected);
        break;
    }
    // Log lines change no state; the whole event is written out as JSON at debug level.
    case EngineEvent::Kind::logLine:
        log_.debug(QStringLiteral("Unhandled event: %1"), {QString::fromUtf8(event.encodeJson())});
        break;
    case EngineEvent::Kind::selectionsNeedReauthorization: {
        const auto& reauth = *event.getIf<event::SelectionsNeedReauthorization>();
        log_.error(QStringLiteral("Daemon reports %1 selection(s) needing reauthorization (replace=%2)"),
                   {log::pub(reauth.localPaths.size()), log::pub(reauth.replace ? 1 : 0)});
        applyReauthorization(reauth);
        break;
    }
    }
    // The cases break instead of returning, so an event is counted whatever its kind, and only
    // after it has been applied.
    ++eventsHandled_;
}

// Signing in only fetches the web URLs when none are held. Signing out drops what belonged to the
// account, including those URLs, so the next sign-in fetches them again.
void DaemonManager::applyAuthState(const AuthStateDTO& state) {
    account_->setAuthState(state);
    if (state.kind == AuthStateDTO::Kind::signedIn) {
        if (!account_->webUrls()) {
            startDetached(refreshWebUrls(), QStringLiteral("refreshWebUrls"));
        }
    } else if (state.kind == AuthStateDTO::Kind::signedOut) {
        account_->setRegistrationState(std::nullopt);
        selections_->setSelections({});
        selections_->setInactiveSelections({});
        // With the flag down, the next ready registration fetches the selections again, and an
        // empty list is not mistaken for an answer from the service.
        selections_->setSelectionsHaveBeenFetched(false);
        resetStorageInfo();
        activity_->setBackupState(std::nullopt);
        activity_->setRestoreState(std::nullopt);
        account_->setBackupClients({});
        account_->setWebUrls(std::nullopt);
    }
}

void DaemonManager::applyRegistrationState(const RegistrationStateDTO& state) {
    // Read before the new state is stored below; afterwards the old kind is gone and a first ready
    // could not be told from a repeated one.
    const bool wasReady =
        account_->registrationState() && account_->registrationState()->kind == RegistrationStateDTO::Kind::ready;
    account_->setRegistrationState(state);
    if (state.kind == RegistrationStateDTO::Kind::ready) {
        // A repeated ready does nothing once the selections are in. If they never arrived, ready
        // after ready still starts the follow-up, so a failed first fetch gets another chance.
        if (!wasReady || !selections_->selectionsHaveBeenFetched()) {
            // The pointer is a parameter, not a capture: a coroutine keeps its parameters in its
            // own frame, while captures would die with the lambda at the end of this block.
            auto followUp = [](QPointer<DaemonManager> self) -> QCoro::Task<void> {
                co_await self->refreshSelections();
                // The manager may be destroyed while a request is awaited. QPointer then reads as
                // null, so it is tested after each await that is followed by another use.
                if (!self) {
                    co_return;
                }
                co_await self->listInactiveSelections();
                if (!self) {
                    co_return;
                }
                co_await self->requestStorageRefresh();
            };
            startDetached(followUp(QPointer<DaemonManager>(this)), QStringLiteral("registration ready refresh"));
        }
    } else if (state.kind == RegistrationStateDTO::Kind::idle) {
        selections_->setSelections({});
        selections_->setInactiveSelections({});
        selections_->setSelectionsHaveBeenFetched(false);
        activity_->setBackupState(std::nullopt);
        resetStorageInfo();
    }
}

// Stores the service's list, then prunes the reauthorization warnings to paths that are still
// selected. With warnings for A and B and a new list of B and C, only B keeps its warning.
void DaemonManager::applySelections(const QList<SelectionDTO>& selections) {
    applySelectionReply(selections);
    const QStringList& needing = selections_->selectionsNeedingReauthorization();
    if (!needing.isEmpty()) {
        QSet<QString> selected;
        for (const SelectionDTO& selection : selections) {
            selected.insert(selection.localPath);
        }
        QSet<QString> kept;
        for (const QString& path : needing) {
            if (selected.contains(path)) {
                kept.insert(path);
            }
        }
        updateSelectionsNeedingReauthorization(kept);
    }
}

// With replace set, the event's paths become the whole list, and an empty event clears it. Without
// it they are added to the known ones: A stored and A, B reported gives A, B, the set removing the
// duplicate.
void DaemonManager::applyReauthorization(const event::SelectionsNeedReauthorization& event) {
    QSet<QString> paths(event.localPaths.begin(), event.localPaths.end());
    if (!event.replace) {
        for (const QString& path : selections_->selectionsNeedingReauthorization()) {
            paths.insert(path);
        }
    }
    updateSelectionsNeedingReauthorization(paths);
}

void DaemonManager::updateSelectionsNeedingReauthorization(const QSet<QString>& paths) {
    QStringList sorted(paths.begin(), paths.end());
    // A QSet has no dependable iteration order. Sorting makes equal sets give equal lists, so the
    // shown order does not jump between updates.
    std::sort(sorted.begin(), sorted.end());
    selections_->setSelectionsNeedingReauthorization(std::move(sorted));
}

// Begins a fresh measurement. The start time setter is optional and checked, but setRate is called
// unconditionally here and in the other meter methods, so a RunMeter must have one.
void DaemonManager::meterStarts(RunMeter& meter) {
    if (meter.setStartTime) {
        (activity_->*meter.setStartTime)(options_.clock->now());
    }
    // Samples from an earlier run would otherwise count towards the new run's first rate.
    meter.samples.clear();
    (activity_->*meter.setRate)(0);
}

// The sparkline takes the total with this event's rate in it.
void DaemonManager::meterMoves(RunMeter& meter, qint64 bytes) {
    (activity_->*meter.setRate)(recordByteSample(meter.samples, options_.clock->monotonic(), bytes));
    activity_->appendThroughputSample();
}

// Call this only after the run's new state has been stored: the idle check at the end reads the
// activity state and would otherwise still see this run as moving.
void DaemonManager::meterStops(RunMeter& meter) {
    (activity_->*meter.setRate)(0);
    if (meter.setStartTime) {
        (activity_->*meter.setStartTime)(QDateTime());
    }
    meter.samples.clear();
    resetThroughputIfIdle();
}

// The three runs share the throughput samples, so one ending run may not clear them while another
// transfers. If a backup finishes during a restore download, the samples stay; when the restore
// stops too, they go.
void DaemonManager::resetThroughputIfIdle() {
    const auto& backup = activity_->backupState();
    const auto& restore = activity_->restoreState();
    const auto& photos = activity_->photosState();
    const bool backupMoves = backup && backup->kind == BackupRunStateDTO::Kind::working;
    const bool restoreMoves = restore && restore->kind == RestoreRunStateDTO::Kind::downloading;
    const bool photosMove = photos && photos->kind == PhotosBackupStateDTO::Kind::uploading;
    if (!backupMoves && !restoreMoves && !photosMove) {
        activity_->clearThroughputSamples();
    }
}

void DaemonManager::applyBackupState(const BackupRunStateDTO& state) {
    using K = BackupRunStateDTO::Kind;
    // Both flags describe the state before this event and must be taken before setBackupState.
    // They keep a repeated done or failed from being recorded or announced twice.
    const bool wasDone = activity_->backupState() && activity_->backupState()->kind == K::done;
    const bool hadFailed = activity_->backupState() && activity_->backupState()->kind == K::failed;
    activity_->setBackupState(state);

    switch (state.kind) {
    case K::indexing:
        meterStarts(backupMeter_);
        // Starting, moving and pausing return here; only idle, done and failed go on to the
        // end-of-run handling below.
        return;
    case K::working:
        meterMoves(backupMeter_, state.bytesProcessed.value_or(0));
        return;
    case K::paused:
        // A pause only zeroes the rate. Samples and start time stay, since the run has not ended.
        activity_->setBackupBytesPerSecond(0);
        return;
    case K::idle:
    case K::done:
    case K::failed:
        meterStops(backupMeter_);
        break;
    }

    if (state.kind == K::done) {
        // Placed ahead of the check for repeats and empty runs, so the storage figures are
        // refreshed on every done event.
        startDetached(requestStorageRefresh(), QStringLiteral("storage refresh"));
        // A run with nothing to do, or a repeated end, leaves no trace.
        if (wasDone || state.totalEvents.value_or(0) <= 0) {
            return;
        }
        appendRunHistory(backupHistoryEntry(state, options_.clock->now()));
        notifyBackupDone(state);
    } else if (state.kind == K::failed && !hadFailed) {
        notifyRunFailure(QStringLiteral("Säkerhetskopiering misslyckades"), QStringLiteral("backup-failed"),
                         state.errorCode, state.errorMessage);
    }
}

// Follows the same pattern as applyBackupState, with two differences: a finished restore is
// recorded even if it had nothing to do, and no storage refresh is requested.
void DaemonManager::applyRestoreState(const RestoreRunStateDTO& state) {
    using K = RestoreRunStateDTO::Kind;
    const bool wasDone = activity_->restoreState() && activity_->restoreState()->kind == K::done;
    const bool hadFailed = activity_->restoreState() && activity_->restoreState()->kind == K::failed;
    activity_->setRestoreState(state);

    switch (state.kind) {
    case K::fetchingFileList:
        meterStarts(restoreMeter_);
        break;
    case K::downloading:
        meterMoves(restoreMeter_, state.bytesDownloaded.value_or(0));
        break;
    case K::paused:
        activity_->setRestoreBytesPerSecond(0);
        break;
    case K::idle:
    case K::creatingFolders:
    case K::done:
    case K::failed:
        meterStops(restoreMeter_);
        break;
    }

    if (state.kind == K::done && !wasDone) {
        // Restores go into the same stored list as backups; there is no separate restore history.
        appendRunHistory(restoreHistoryEntry(state, options_.clock->now()));
        notifyRestoreDone(state);
    } else if (state.kind == K::failed && !hadFailed) {
        notifyRunFailure(QStringLiteral("Återställning misslyckades"), QStringLiteral("restore-failed"),
                         state.errorCode, state.errorMessage);
    }
    // Runs after every restore event, whatever its kind, and comes last so that it sees the new
    // state already stored.
    resumePostponedInstall();
}

void DaemonManager::applyPhotosState(const PhotosBackupStateDTO& state) {
    using K = PhotosBackupStateDTO::Kind;
    const auto& previous = activity_->photosState();
    // Done and failed share one flag here, so a failed event straight after a done one, or the
    // reverse, counts as the same ending and is not recorded again. The value is computed before
    // setPhotosState replaces what it was read from.
    const bool hadFinished = previous && (previous->kind == K::done || previous->kind == K::failed);
    activity_->setPhotosState(state);

    switch (state.kind) {
    case K::enumerating:
        meterStarts(photosMeter_);
        break;
    case K::uploading:
        meterMoves(photosMeter_, state.bytesUploaded.value_or(0));
        break;
    case K::idle:
    case K::writingManifest:
    case K::done:
    case K::failed:
        meterStops(photosMeter_);
        break;
    }

    if ((state.kind == K::done || state.kind == K::failed) && !hadFinished) {
        if (state.kind == K::done) {
            startDetached(requestStorageRefresh(), QStringLiteral("storage refresh"));
        }
        // Failing photos are mirrored for failed runs as well as finished ones, while the storage
        // refresh above is for finished runs only.
        applyEscalatedPhotoFailures(state);
        appendPhotosHistory(state);
        if (state.kind == K::failed) {
            notifyRunFailure(QStringLiteral("Säkerhetskopiering av bilder misslyckades"),
                             QStringLiteral("photos-backup-failed"), state.errorCode, state.errorMessage);
        }
    }
}

// Photos restores have no meter, history entry or notification here; the state is stored first and
// the postponed install reconsidered after it.
void DaemonManager::applyPhotosRestoreState(const PhotosRestoreStateDTO& state) {
    activity_->setPhotosRestoreState(state);
    resumePostponedInstall();
}

}  // namespace quillborn::app
