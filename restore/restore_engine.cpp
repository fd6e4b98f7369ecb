/*
 * Keeps the figures and settings that a run shares with its observers: state, pause, download
 * limit, throttle, byte total and the newest finished paths. The run's coroutines change them
 * through the helpers here, and signals go out after the fields are updated, so a slot reads the
 * new values. No locks are taken, because the object lives on the main thread. When a file
 * succeeds, noteCompleted() records its path first, then retireCoordinator() banks its bytes and
 * drops it from the active list.
 */
#include "restore/restore_engine.h"

#include "persistence/resume_db.h"

#include <algorithm>

namespace quillborn {

std::shared_ptr<RestoreEngine> RestoreEngine::create(std::shared_ptr<BackupFilelistProviding> filesAPI,
                                                     std::shared_ptr<RestoreCoordinator> coordinator,
                                                     DownloadAPI downloadAPI, std::shared_ptr<ResumeDB> resumeDB,
                                                     std::shared_ptr<RestoreStore> store, Clock& clock,
                                                     QThreadPool& workers,
                                                     RestoreCoordinatorOptions coordinatorOptions) {
    // make_shared needs a public constructor; the private Passkey type marks it as meant for
    // create(). Shared ownership is required because run() and the other coroutines call
    // shared_from_this(), which throws std::bad_weak_ptr without it.
    return std::make_shared<RestoreEngine>(Passkey{}, std::move(filesAPI), std::move(coordinator),
                                           std::move(downloadAPI), std::move(resumeDB), std::move(store), clock,
                                           workers, std::move(coordinatorOptions));
}

RestoreEngine::RestoreEngine(Passkey, std::shared_ptr<BackupFilelistProviding> filesAPI,
                             std::shared_ptr<RestoreCoordinator> coordinator, DownloadAPI downloadAPI,
                             std::shared_ptr<ResumeDB> resumeDB, std::shared_ptr<RestoreStore> store, Clock& clock,
                             QThreadPool& workers, RestoreCoordinatorOptions coordinatorOptions)
    : log_(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("RestoreEngine")),
      filesAPI_(std::move(filesAPI)),
      coordinator_(std::move(coordinator)),
      downloadAPI_(std::move(downloadAPI)),
      resumeDB_(std::move(resumeDB)),
      store_(std::move(store)),
      clock_(clock),
      workers_(workers),
      coordinatorOptions_(std::move(coordinatorOptions)) {}

RestoreEngine::~RestoreEngine() = default;

// Emits even when the new state equals the old one, unlike the setters below.
void RestoreEngine::setState(State state) {
    state_ = std::move(state);
    emit stateChanged();
}

void RestoreEngine::setPausedUntil(std::optional<QDateTime> until) {
    // Several waiting files may each clear the same expired pause; only the first clearing emits.
    if (until == pausedUntil_)
        return;
    pausedUntil_ = std::move(until);
    emit pausedUntilChanged();
}

void RestoreEngine::setMaxConcurrentDownloads(int count) {
    // The slot wait makes progress only with room for one download.
    count = std::max(1, count);
    if (count == maxConcurrentDownloads_)
        return;
    maxConcurrentDownloads_ = count;
    // The flag turns true only in downloadAll(), once a session exists and has accepted a limit.
    // Slot waits need no notice, since their limit functions read the field when called.
    if (sessionLimitsDownloads_)
        downloadAPI_.urlSession()->limitRunningExchanges(count);
    emit maxConcurrentDownloadsChanged();
}

void RestoreEngine::setDownloadThrottle(std::shared_ptr<BandwidthThrottle> throttle) {
    // Compares pointers, not settings. downloadAll() copies the pointer as it creates each
    // coordinator, so files already waiting for a slot keep the earlier throttle.
    if (throttle == downloadThrottle_)
        return;
    downloadThrottle_ = std::move(throttle);
    emit downloadThrottleChanged();
}

// With 1000 bytes archived, one download at 300 and a completed one of 500, the result is 1800.
// Retiring the completed one makes it 1500 archived plus 300 live, still 1800.
qint64 RestoreEngine::cumulativeBytesDownloaded() const {
    qint64 total = archivedBytesDownloaded_;
    for (const auto& coordinator : activeCoordinators_) {
        const RestoreCoordinatorState& state = coordinator->state();
        if (state.kind == RestoreCoordinatorState::Kind::downloading)
            total += state.progress.bytesReceived;
        else if (state.kind == RestoreCoordinatorState::Kind::completed)
            total += state.result.bytesWritten;
    }
    return total;
}

void RestoreEngine::retireCoordinator(const std::shared_ptr<RestoreCoordinator>& coordinator) {
    // Bytes move from the live sum to the archived total in one step, so the
    // cumulative figure never drops when a file ends.
    const RestoreCoordinatorState& state = coordinator->state();
    if (state.kind == RestoreCoordinatorState::Kind::downloading)
        archivedBytesDownloaded_ += state.progress.bytesReceived;
    else if (state.kind == RestoreCoordinatorState::Kind::completed)
        archivedBytesDownloaded_ += state.result.bytesWritten;
    // A file that ended before getting a download slot was never in the list, so no signal is sent
    // for it.
    if (activeCoordinators_.removeAll(coordinator) > 0)
        emit activeCoordinatorsChanged();
}

void RestoreEngine::noteCompleted(const QString& path, quint64 downloadEnd) {
    // The order list stays ascending and parallel to the paths, so one index serves both. With 4,
    // 5, 7, 8, 9 remembered, a 6 goes in at index 2 and the 4 is dropped; a 3 would land at index
    // 0 and is ignored.
    const auto later = std::upper_bound(recentlyCompletedOrder_.cbegin(), recentlyCompletedOrder_.cend(), downloadEnd);
    const qsizetype at = later - recentlyCompletedOrder_.cbegin();
    if (at == 0 && recentlyCompletedPaths_.size() >= recentlyCompletedCap)
        return;  // older than every one remembered
    recentlyCompletedOrder_.insert(at, downloadEnd);
    recentlyCompletedPaths_.insert(at, path);
    while (recentlyCompletedPaths_.size() > recentlyCompletedCap) {
        recentlyCompletedPaths_.removeFirst();
        recentlyCompletedOrder_.removeFirst();
    }
    emit recentlyCompletedPathsChanged();
}

void RestoreEngine::pause(QDateTime until) {
    setPausedUntil(until);
    setState(State::paused(until));
    for (const auto& coordinator : activeCoordinators_)
        coordinator->setPausedUntil(until);
}

// Leaves state_ alone: paused stays visible until the run sets its next state. A sleeping
// pauseGate() notices the cleared time when its nap of at most one second ends.
void RestoreEngine::resume() {
    setPausedUntil(std::nullopt);
    for (const auto& coordinator : activeCoordinators_)
        coordinator->setPausedUntil(std::nullopt);
}

// runFile() calls this once per file, before giving up the file's place. Cancelled files also
// arrive as failed, though they get no entry in runFailures_.
void RestoreEngine::Counts::add(FileResult result) {
    switch (result) {
    case FileResult::downloaded:
        ++downloaded;
        break;
    case FileResult::skipped:
        ++skipped;
        break;
    case FileResult::failed:
        ++failed;
        break;
    }
}

}  // namespace quillborn
