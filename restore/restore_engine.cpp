#include "restore/restore_engine.h"

#include "persistence/resume_db.h"

namespace quillborn {

RestoreEngine::RestoreEngine(std::shared_ptr<BackupFilelistProviding> filesAPI,
                             std::shared_ptr<RestoreCoordinator> coordinator, DownloadAPI downloadAPI,
                             ResumeDB& resumeDB, StateDB* stateDB, Clock& clock,
                             RestoreCoordinatorOptions coordinatorOptions, QObject* parent)
    : QObject(parent)
    , m_log(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("RestoreEngine"))
    , m_filesAPI(std::move(filesAPI))
    , m_coordinator(std::move(coordinator))
    , m_downloadAPI(std::move(downloadAPI))
    , m_resumeDB(resumeDB)
    , m_stateDB(stateDB)
    , m_clock(clock)
    , m_coordinatorOptions(std::move(coordinatorOptions))
{
}

RestoreEngine::~RestoreEngine() = default;

void RestoreEngine::setState(State state)
{
    m_state = std::move(state);
    emit stateChanged();
}

void RestoreEngine::setPausedUntil(std::optional<QDateTime> until)
{
    if (until == m_pausedUntil)
        return;
    m_pausedUntil = std::move(until);
    emit pausedUntilChanged();
}

void RestoreEngine::setMaxConcurrentDownloads(int count)
{
    // The slot wait makes progress only with room for one download.
    count = std::max(1, count);
    if (count == m_maxConcurrentDownloads)
        return;
    m_maxConcurrentDownloads = count;
    emit maxConcurrentDownloadsChanged();
}

void RestoreEngine::setDownloadThrottle(std::shared_ptr<BandwidthThrottle> throttle)
{
    if (throttle == m_downloadThrottle)
        return;
    m_downloadThrottle = std::move(throttle);
    emit downloadThrottleChanged();
}

qint64 RestoreEngine::cumulativeBytesDownloaded() const
{
    qint64 total = m_archivedBytesDownloaded;
    for (const auto& coordinator : m_activeCoordinators) {
        const RestoreCoordinatorState& state = coordinator->state();
        if (state.kind == RestoreCoordinatorState::Kind::downloading)
            total += state.progress.bytesReceived;
        else if (state.kind == RestoreCoordinatorState::Kind::completed)
            total += state.result.bytesWritten;
    }
    return total;
}

void RestoreEngine::retireCoordinator(const std::shared_ptr<RestoreCoordinator>& coordinator)
{
    // Bytes move from the live sum to the archived total in one step, so the
    // cumulative figure never drops when a file ends.
    const RestoreCoordinatorState& state = coordinator->state();
    if (state.kind == RestoreCoordinatorState::Kind::downloading)
        m_archivedBytesDownloaded += state.progress.bytesReceived;
    else if (state.kind == RestoreCoordinatorState::Kind::completed)
        m_archivedBytesDownloaded += state.result.bytesWritten;
    if (m_activeCoordinators.removeAll(coordinator) > 0)
        emit activeCoordinatorsChanged();
}

void RestoreEngine::noteCompleted(const QString& path)
{
    m_recentlyCompletedPaths.append(path);
    while (m_recentlyCompletedPaths.size() > recentlyCompletedCap)
        m_recentlyCompletedPaths.removeFirst();
    emit recentlyCompletedPathsChanged();
}

void RestoreEngine::pause(QDateTime until)
{
    setPausedUntil(until);
    setState(State::paused(until));
    for (const auto& coordinator : m_activeCoordinators)
        coordinator->setPausedUntil(until);
}

void RestoreEngine::resume()
{
    setPausedUntil(std::nullopt);
    for (const auto& coordinator : m_activeCoordinators)
        coordinator->setPausedUntil(std::nullopt);
}

void RestoreEngine::Counts::add(FileResult result)
{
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

} // namespace quillborn
