#include "upload/upload_coordinator.h"

#include "core/on_worker.h"
#include "files/bundle_util.h"
#include "persistence/resume_db.h"

#include <QFileInfo>

namespace quillborn {

UploadCoordinator::UploadCoordinator(UploadAPI api, ResumeDB& persistence, Clock& clock,
                                     std::shared_ptr<const FileSystem> fileSystem, QThreadPool& workers,
                                     LocalAvailability& availability, BundleArchiveOptions bundleOptions,
                                     QObject* parent)
    : QObject(parent)
    , m_log(QStringLiteral("se.quillborn.QuillbornBackup"), QStringLiteral("UploadCoordinator"))
    , m_api(std::move(api))
    , m_persistence(persistence)
    , m_clock(clock)
    , m_fileSystem(std::move(fileSystem))
    , m_workers(workers)
    , m_availability(availability)
    , m_bundleOptions(std::move(bundleOptions))
{
}

UploadCoordinator::~UploadCoordinator() = default;

void UploadCoordinator::setUploadThrottle(std::shared_ptr<BandwidthThrottle> throttle)
{
    m_throttle = std::move(throttle);
    emit uploadThrottleChanged();
}

void UploadCoordinator::setPausedUntil(std::optional<QDateTime> until)
{
    if (until == m_pausedUntil)
        return;
    m_pausedUntil = std::move(until);
    emit pausedUntilChanged();
}

void UploadCoordinator::setState(UploadState state)
{
    m_state = std::move(state);
    emit stateChanged();
}

UploadError UploadCoordinator::translated(const LocalFileError& error)
{
    if (error.errorCase() == LocalFileError::Case::modified)
        return UploadError::fileWasModified();
    return UploadError::localFileError(error.description());
}

FileStat UploadCoordinator::currentStat(const FileSystem& fileSystem, const Transfer& transfer)
{
    FileStat stat = FileStat::of(fileSystem, transfer.sendPath);
    if (transfer.isBundle) {
        if (auto bundleDate = FileStat::modificationDateOf(fileSystem, transfer.filePath))
            stat.modificationDate = *bundleDate;
    }
    return stat;
}

void UploadCoordinator::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emit runningChanged();
}

QCoro::Task<UploadResult> UploadCoordinator::upload(QString filePath, QString parentId,
                                                    std::optional<QString> serverFilename, CancellationToken cancel)
{
    if (m_running)
        throw UploadError::localFileError(QStringLiteral("Another upload is already in progress"));
    cancel.throwIfCancelled();
    const QString serverName = serverFilename.value_or(QFileInfo(filePath).fileName());

    // The upload's own switch: cancel() pulls it, and so does the caller's token.
    m_cancelSource = CancellationSource::linkedTo(cancel);
    setRunning(true);
    try {
        const CancellationToken token = m_cancelSource.token();
        UploadResult result = co_await runUpload(filePath, parentId, serverName, token);
        setRunning(false);
        co_return result;
    } catch (const LocalFileError& error) {
        setRunning(false);
        throw translated(error);
    } catch (...) {
        setRunning(false);
        throw;
    }
}

QCoro::Task<UploadResult> UploadCoordinator::runUpload(QString filePath, QString parentId, QString serverName,
                                                       CancellationToken cancel)
{
    const auto start = m_clock.monotonic();
    Transfer transfer;
    transfer.filePath = filePath;
    transfer.cancel = cancel;
    transfer.isBundle = BundleUtil::isArchivedBundle(serverName);

    QString archive;
    if (transfer.isBundle)
        archive = co_await BundleArchiver::createBundleArchive(filePath, cancel, m_bundleOptions);
    transfer.sendPath = transfer.isBundle ? archive : filePath;
    // Every end from here on, success or failure, removes the archive.
    struct ArchiveGuard {
        QString path;
        ~ArchiveGuard() { BundleArchiver::removeArchive(path); }
    } archiveGuard{archive};

    co_await m_availability.ensureLocallyAvailable(transfer.sendPath);
    auto statNow = [fileSystem = m_fileSystem, transfer](const std::atomic<bool>&) {
        return currentStat(*fileSystem, transfer);
    };
    const FileStat stat = co_await onWorker(m_workers, std::move(statNow), cancel);
    transfer.fileSize = stat.size;
    transfer.modified = FileMetadata::formatModified(stat.modificationDate);

    if (transfer.fileSize == 0) {
        cancel.throwIfCancelled();
        try {
            co_await m_persistence.deleteUpload(filePath);
        } catch (const std::exception&) {
            // A stale row of an empty file is harmless.
        }
        co_await m_api.createEmptyFile(serverName, parentId, transfer.modified, cancel);
        UploadResult result{filePath, 0, Clock::seconds(m_clock.monotonic() - start), std::nullopt};
        setState(UploadState::completed(result));
        co_return result;
    }

    const SessionStart session = co_await uploadResumable(transfer, serverName, parentId);
    const std::optional<UploadEvidence> evidence = co_await chunkLoop(transfer, session);
    UploadResult result{filePath, transfer.fileSize, Clock::seconds(m_clock.monotonic() - start), evidence};
    setState(UploadState::completed(result));
    co_return result;
}

QCoro::Task<void> UploadCoordinator::cancel()
{
    if (!m_running)
        co_return;
    m_cancelSource.cancel();
    if (m_state.kind != UploadState::Kind::uploading)
        co_return;
    const UploadProgress progress = m_state.progress;
    std::optional<ResumableUpload> row;
    try {
        row = co_await m_persistence.loadUpload(progress.filePath);
    } catch (const std::exception&) {
        co_return;
    }
    if (!row || m_state.kind != UploadState::Kind::uploading)
        co_return;
    try {
        const QUrl url = UploadAPI::chunkURL(row->uploadId, m_api.currentAPIURL());
        const CancellationToken noCancel = CancellationToken::none();
        co_await m_api.cancel(url, noCancel);
    } catch (const std::exception&) {
        // Teardown: the session expires on the server anyway.
    }
    try {
        co_await m_persistence.deleteUpload(progress.filePath);
    } catch (const std::exception&) {
    }
    if (m_state.kind == UploadState::Kind::uploading)
        setState(UploadState::cancelled(progress.filePath));
}

} // namespace quillborn
