// Applying the service's events to the observable state.

#include "app/daemon_manager.h"

#include <algorithm>

namespace quillborn::app {

namespace {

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
        if (!photosState_ || photosState_->kind != state.kind) {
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
        if (isNetworkConnected_ != connected) {
            isNetworkConnected_ = connected;
            notify("isNetworkConnected");
        }
        break;
    }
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
}

void DaemonManager::applyAuthState(const AuthStateDTO& state) {
    authState_ = state;
    notify("daemonAuthState");
    if (state.kind == AuthStateDTO::Kind::signedIn) {
        if (!webUrls_) {
            startDetached(refreshWebUrls(), QStringLiteral("refreshWebUrls"));
        }
    } else if (state.kind == AuthStateDTO::Kind::signedOut) {
        registrationState_.reset();
        notify("daemonRegistrationState");
        selections_.clear();
        notify("daemonSelections");
        inactiveSelections_.clear();
        notify("daemonInactiveSelections");
        if (selectionsFetched_) {
            selectionsFetched_ = false;
            notify("selectionsHaveBeenFetched");
        }
        resetStorageInfo();
        backupState_.reset();
        notify("daemonBackupState");
        restoreState_.reset();
        notify("daemonRestoreState");
        if (!backupClients_.isEmpty()) {
            backupClients_.clear();
            notify("daemonBackupClients");
        }
        webUrls_.reset();
        notify("webUrls");
    }
}

void DaemonManager::applyRegistrationState(const RegistrationStateDTO& state) {
    const bool wasReady = registrationState_ && registrationState_->kind == RegistrationStateDTO::Kind::ready;
    registrationState_ = state;
    notify("daemonRegistrationState");
    if (state.kind == RegistrationStateDTO::Kind::ready) {
        if (!wasReady || !selectionsFetched_) {
            auto followUp = [](QPointer<DaemonManager> self) -> QCoro::Task<void> {
                co_await self->refreshSelections();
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
        selections_.clear();
        notify("daemonSelections");
        inactiveSelections_.clear();
        notify("daemonInactiveSelections");
        if (selectionsFetched_) {
            selectionsFetched_ = false;
            notify("selectionsHaveBeenFetched");
        }
        backupState_.reset();
        notify("daemonBackupState");
        resetStorageInfo();
    }
}

void DaemonManager::applySelections(const QList<SelectionDTO>& selections) {
    selections_ = selections;
    notify("daemonSelections");
    if (!selectionsFetched_) {
        selectionsFetched_ = true;
        notify("selectionsHaveBeenFetched");
    }
    if (!needReauthorization_.isEmpty()) {
        QSet<QString> selected;
        for (const SelectionDTO& selection : selections) {
            selected.insert(selection.localPath);
        }
        QSet<QString> kept;
        for (const QString& path : needReauthorization_) {
            if (selected.contains(path)) {
                kept.insert(path);
            }
        }
        updateSelectionsNeedingReauthorization(kept);
    }
}

void DaemonManager::applyReauthorization(const event::SelectionsNeedReauthorization& event) {
    QSet<QString> paths(event.localPaths.begin(), event.localPaths.end());
    if (!event.replace) {
        for (const QString& path : needReauthorization_) {
            paths.insert(path);
        }
    }
    updateSelectionsNeedingReauthorization(paths);
}

void DaemonManager::updateSelectionsNeedingReauthorization(const QSet<QString>& paths) {
    QStringList sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end());
    if (sorted != needReauthorization_) {
        needReauthorization_ = sorted;
        notify("selectionsNeedingReauthorization");
    }
}

void DaemonManager::setRate(RunMeter& meter, double value) {
    if (meter.rate != value) {
        meter.rate = value;
        notify(meter.rateProperty);
    }
}

void DaemonManager::meterStarts(RunMeter& meter) {
    if (meter.startTimeProperty) {
        meter.startTime = options_.clock->now();
        notify(meter.startTimeProperty);
    }
    meter.samples.clear();
    setRate(meter, 0);
}

void DaemonManager::meterMoves(RunMeter& meter, qint64 bytes) {
    recordThroughputSample();
    setRate(meter, recordByteSample(meter.samples, options_.clock->monotonic(), bytes));
}

void DaemonManager::meterStops(RunMeter& meter) {
    setRate(meter, 0);
    if (meter.startTime) {
        meter.startTime.reset();
        notify(meter.startTimeProperty);
    }
    meter.samples.clear();
    resetThroughputIfIdle();
}

void DaemonManager::recordThroughputSample() {
    throughputSamples_.append(totalBytesPerSecond());
    if (throughputSamples_.size() > kThroughputSamples) {
        throughputSamples_.removeFirst();
    }
    notify("throughputSamples");
}

void DaemonManager::resetThroughputIfIdle() {
    const bool backupMoves = backupState_ && backupState_->kind == BackupRunStateDTO::Kind::working;
    const bool restoreMoves = restoreState_ && restoreState_->kind == RestoreRunStateDTO::Kind::downloading;
    const bool photosMove = photosState_ && photosState_->kind == PhotosBackupStateDTO::Kind::uploading;
    if (!backupMoves && !restoreMoves && !photosMove && !throughputSamples_.isEmpty()) {
        throughputSamples_.clear();
        notify("throughputSamples");
    }
}

void DaemonManager::applyBackupState(const BackupRunStateDTO& state) {
    using K = BackupRunStateDTO::Kind;
    const bool wasDone = backupState_ && backupState_->kind == K::done;
    const bool hadFailed = backupState_ && backupState_->kind == K::failed;
    backupState_ = state;
    notify("daemonBackupState");

    switch (state.kind) {
    case K::indexing:
        meterStarts(backupMeter_);
        return;
    case K::working:
        meterMoves(backupMeter_, state.bytesProcessed.value_or(0));
        return;
    case K::paused:
        setRate(backupMeter_, 0);
        return;
    case K::idle:
    case K::done:
    case K::failed:
        meterStops(backupMeter_);
        break;
    }

    if (state.kind == K::done) {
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

void DaemonManager::applyRestoreState(const RestoreRunStateDTO& state) {
    using K = RestoreRunStateDTO::Kind;
    const bool wasDone = restoreState_ && restoreState_->kind == K::done;
    const bool hadFailed = restoreState_ && restoreState_->kind == K::failed;
    restoreState_ = state;
    notify("daemonRestoreState");

    switch (state.kind) {
    case K::fetchingFileList:
        meterStarts(restoreMeter_);
        break;
    case K::downloading:
        meterMoves(restoreMeter_, state.bytesDownloaded.value_or(0));
        break;
    case K::paused:
        setRate(restoreMeter_, 0);
        break;
    case K::idle:
    case K::creatingFolders:
    case K::done:
    case K::failed:
        meterStops(restoreMeter_);
        break;
    }

    if (state.kind == K::done && !wasDone) {
        appendRunHistory(restoreHistoryEntry(state, options_.clock->now()));
        notifyRestoreDone(state);
    } else if (state.kind == K::failed && !hadFailed) {
        notifyRunFailure(QStringLiteral("Återställning misslyckades"), QStringLiteral("restore-failed"),
                         state.errorCode, state.errorMessage);
    }
    resumePostponedInstall();
}

void DaemonManager::applyPhotosState(const PhotosBackupStateDTO& state) {
    using K = PhotosBackupStateDTO::Kind;
    const bool hadFinished = photosState_ && (photosState_->kind == K::done || photosState_->kind == K::failed);
    photosState_ = state;
    notify("daemonPhotosState");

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
        applyEscalatedPhotoFailures(state);
        appendPhotosHistory(state);
        if (state.kind == K::failed) {
            notifyRunFailure(QStringLiteral("Säkerhetskopiering av bilder misslyckades"),
                             QStringLiteral("photos-backup-failed"), state.errorCode, state.errorMessage);
        }
    }
}

void DaemonManager::applyPhotosRestoreState(const PhotosRestoreStateDTO& state) {
    photosRestoreState_ = state;
    notify("daemonPhotosRestoreState");
    resumePostponedInstall();
}

}  // namespace quillborn::app
