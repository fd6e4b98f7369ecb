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
        m_log.info(QStringLiteral("Auth state changed: %1"), {kindName(state.kind)});
        applyAuthState(state);
        break;
    }
    case EngineEvent::Kind::registrationStateChanged: {
        const auto& state = event.getIf<event::RegistrationStateChanged>()->value;
        m_log.info(QStringLiteral("Registration state changed: %1"), {kindName(state.kind)});
        applyRegistrationState(state);
        break;
    }
    case EngineEvent::Kind::selectionsChanged: {
        const auto& selections = event.getIf<event::SelectionsChanged>()->value;
        m_log.info(QStringLiteral("Selections changed: %1 item(s)"), {log::pub(selections.size())});
        applySelections(selections);
        break;
    }
    case EngineEvent::Kind::backupStateChanged: {
        const auto& state = event.getIf<event::BackupStateChanged>()->value;
        m_log.info(QStringLiteral("Backup state changed: %1"), {kindName(state.kind)});
        applyBackupState(state);
        break;
    }
    case EngineEvent::Kind::restoreStateChanged: {
        const auto& state = event.getIf<event::RestoreStateChanged>()->value;
        m_log.info(QStringLiteral("Restore state changed: %1"), {kindName(state.kind)});
        applyRestoreState(state);
        break;
    }
    case EngineEvent::Kind::photosBackupStateChanged: {
        const auto& state = event.getIf<event::PhotosBackupStateChanged>()->value;
        if (!m_photosState || m_photosState->kind != state.kind) {
            m_log.info(QStringLiteral("Photos backup state changed: %1"), {kindName(state.kind)});
        }
        applyPhotosState(state);
        break;
    }
    case EngineEvent::Kind::photosRestoreStateChanged: {
        const auto& state = event.getIf<event::PhotosRestoreStateChanged>()->value;
        m_log.info(QStringLiteral("Photos restore state changed: %1"), {kindName(state.kind)});
        applyPhotosRestoreState(state);
        break;
    }
    case EngineEvent::Kind::networkChanged: {
        const bool connected = event.getIf<event::NetworkChanged>()->connected;
        m_log.info(QStringLiteral("Network: %1"),
                   {connected ? QStringLiteral("connected") : QStringLiteral("disconnected")});
        if (m_isNetworkConnected != connected) {
            m_isNetworkConnected = connected;
            notify("isNetworkConnected");
        }
        break;
    }
    case EngineEvent::Kind::logLine:
        m_log.debug(QStringLiteral("Unhandled event: %1"), {QString::fromUtf8(event.encodeJson())});
        break;
    case EngineEvent::Kind::selectionsNeedReauthorization: {
        const auto& reauth = *event.getIf<event::SelectionsNeedReauthorization>();
        m_log.error(QStringLiteral("Daemon reports %1 selection(s) needing reauthorization (replace=%2)"),
                    {log::pub(reauth.localPaths.size()), log::pub(reauth.replace ? 1 : 0)});
        applyReauthorization(reauth);
        break;
    }
    }
}

void DaemonManager::applyAuthState(const AuthStateDTO& state) {
    m_authState = state;
    notify("daemonAuthState");
    if (state.kind == AuthStateDTO::Kind::signedIn) {
        if (!m_webUrls) {
            startDetached(refreshWebUrls(), QStringLiteral("refreshWebUrls"));
        }
    } else if (state.kind == AuthStateDTO::Kind::signedOut) {
        m_registrationState.reset();
        notify("daemonRegistrationState");
        m_selections.clear();
        notify("daemonSelections");
        m_inactiveSelections.clear();
        notify("daemonInactiveSelections");
        if (m_selectionsFetched) {
            m_selectionsFetched = false;
            notify("selectionsHaveBeenFetched");
        }
        resetStorageInfo();
        m_backupState.reset();
        notify("daemonBackupState");
        m_restoreState.reset();
        notify("daemonRestoreState");
        if (!m_backupClients.isEmpty()) {
            m_backupClients.clear();
            notify("daemonBackupClients");
        }
        m_webUrls.reset();
        notify("webUrls");
    }
}

void DaemonManager::applyRegistrationState(const RegistrationStateDTO& state) {
    const bool wasReady = m_registrationState && m_registrationState->kind == RegistrationStateDTO::Kind::ready;
    m_registrationState = state;
    notify("daemonRegistrationState");
    if (state.kind == RegistrationStateDTO::Kind::ready) {
        if (!wasReady || !m_selectionsFetched) {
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
        m_selections.clear();
        notify("daemonSelections");
        m_inactiveSelections.clear();
        notify("daemonInactiveSelections");
        if (m_selectionsFetched) {
            m_selectionsFetched = false;
            notify("selectionsHaveBeenFetched");
        }
        m_backupState.reset();
        notify("daemonBackupState");
        resetStorageInfo();
    }
}

void DaemonManager::applySelections(const QList<SelectionDTO>& selections) {
    m_selections = selections;
    notify("daemonSelections");
    if (!m_selectionsFetched) {
        m_selectionsFetched = true;
        notify("selectionsHaveBeenFetched");
    }
    if (!m_needReauthorization.isEmpty()) {
        QSet<QString> selected;
        for (const SelectionDTO& selection : selections) {
            selected.insert(selection.localPath);
        }
        QSet<QString> kept;
        for (const QString& path : m_needReauthorization) {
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
        for (const QString& path : m_needReauthorization) {
            paths.insert(path);
        }
    }
    updateSelectionsNeedingReauthorization(paths);
}

void DaemonManager::updateSelectionsNeedingReauthorization(const QSet<QString>& paths) {
    QStringList sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end());
    if (sorted != m_needReauthorization) {
        m_needReauthorization = sorted;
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
        meter.startTime = m_options.clock->now();
        notify(meter.startTimeProperty);
    }
    meter.samples.clear();
    setRate(meter, 0);
}

void DaemonManager::meterMoves(RunMeter& meter, qint64 bytes) {
    recordThroughputSample();
    setRate(meter, recordByteSample(meter.samples, m_options.clock->monotonic(), bytes));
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
    m_throughputSamples.append(totalBytesPerSecond());
    if (m_throughputSamples.size() > kThroughputSamples) {
        m_throughputSamples.removeFirst();
    }
    notify("throughputSamples");
}

void DaemonManager::resetThroughputIfIdle() {
    const bool backupMoves = m_backupState && m_backupState->kind == BackupRunStateDTO::Kind::working;
    const bool restoreMoves = m_restoreState && m_restoreState->kind == RestoreRunStateDTO::Kind::downloading;
    const bool photosMove = m_photosState && m_photosState->kind == PhotosBackupStateDTO::Kind::uploading;
    if (!backupMoves && !restoreMoves && !photosMove && !m_throughputSamples.isEmpty()) {
        m_throughputSamples.clear();
        notify("throughputSamples");
    }
}

void DaemonManager::applyBackupState(const BackupRunStateDTO& state) {
    using K = BackupRunStateDTO::Kind;
    const bool wasDone = m_backupState && m_backupState->kind == K::done;
    const bool hadFailed = m_backupState && m_backupState->kind == K::failed;
    m_backupState = state;
    notify("daemonBackupState");

    switch (state.kind) {
    case K::indexing: meterStarts(m_backupMeter); return;
    case K::working: meterMoves(m_backupMeter, state.bytesProcessed.value_or(0)); return;
    case K::paused: setRate(m_backupMeter, 0); return;
    case K::idle:
    case K::done:
    case K::failed: meterStops(m_backupMeter); break;
    }

    if (state.kind == K::done) {
        startDetached(requestStorageRefresh(), QStringLiteral("storage refresh"));
        // A run with nothing to do, or a repeated end, leaves no trace.
        if (wasDone || state.totalEvents.value_or(0) <= 0) {
            return;
        }
        appendRunHistory(backupHistoryEntry(state, m_options.clock->now()));
        notifyBackupDone(state);
    } else if (state.kind == K::failed && !hadFailed) {
        notifyRunFailure(QStringLiteral("Säkerhetskopiering misslyckades"), QStringLiteral("backup-failed"),
                         state.errorCode, state.errorMessage);
    }
}

void DaemonManager::applyRestoreState(const RestoreRunStateDTO& state) {
    using K = RestoreRunStateDTO::Kind;
    const bool wasDone = m_restoreState && m_restoreState->kind == K::done;
    const bool hadFailed = m_restoreState && m_restoreState->kind == K::failed;
    m_restoreState = state;
    notify("daemonRestoreState");

    switch (state.kind) {
    case K::fetchingFileList: meterStarts(m_restoreMeter); break;
    case K::downloading: meterMoves(m_restoreMeter, state.bytesDownloaded.value_or(0)); break;
    case K::paused: setRate(m_restoreMeter, 0); break;
    case K::idle:
    case K::creatingFolders:
    case K::done:
    case K::failed: meterStops(m_restoreMeter); break;
    }

    if (state.kind == K::done && !wasDone) {
        appendRunHistory(restoreHistoryEntry(state, m_options.clock->now()));
        notifyRestoreDone(state);
    } else if (state.kind == K::failed && !hadFailed) {
        notifyRunFailure(QStringLiteral("Återställning misslyckades"), QStringLiteral("restore-failed"),
                         state.errorCode, state.errorMessage);
    }
    resumePostponedInstall();
}

void DaemonManager::applyPhotosState(const PhotosBackupStateDTO& state) {
    using K = PhotosBackupStateDTO::Kind;
    const bool hadFinished = m_photosState && (m_photosState->kind == K::done || m_photosState->kind == K::failed);
    m_photosState = state;
    notify("daemonPhotosState");

    switch (state.kind) {
    case K::enumerating: meterStarts(m_photosMeter); break;
    case K::uploading: meterMoves(m_photosMeter, state.bytesUploaded.value_or(0)); break;
    case K::idle:
    case K::writingManifest:
    case K::done:
    case K::failed: meterStops(m_photosMeter); break;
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
    m_photosRestoreState = state;
    notify("daemonPhotosRestoreState");
    resumePostponedInstall();
}

}  // namespace quillborn::app
