// RestoreEngine: one run, its download pool and cancellation.

#include "core/on_worker.h"
#include "restore/download_row_batch.h"
#include "restore/download_slots.h"
#include "restore/interrupted_unpacks.h"
#include "restore/restore_engine.h"
#include "restore/restore_error_text.h"
#include "restore/restore_file_ops.h"

#include <QThreadPool>
#include <chrono>
#include <utility>

namespace quillborn {

namespace {

using namespace std::chrono_literals;

// Pause sleeps are short so a resume or a new pause is noticed within a second.
constexpr auto kLongestPauseSleep = 1s;
constexpr auto kShortPauseSleep = 50ms;

// Files prepared (row saved, waiting for a download slot) beyond those
// downloading, per download slot: enough that a freed slot finds one ready
// while a group is being prepared and others land, few enough to hold only a
// handful of open folders and rows of files not yet begun.
constexpr int kFilesAheadPerDownload = 4;
// The files taken in at once when room is made, per download slot: their row
// saves arrive together and share a write (one transaction) instead of one
// each, which on this path cost more than the rows' statements.
constexpr int kFilesToppedUpPerDownload = 2;

QString extensionOf(const QString& path) {
    const QString name = restore_files::lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

}  // namespace

QCoro::Task<RestoreEngine::Summary> RestoreEngine::run(QString sourceClientId, QString sourceFolderId,
                                                       QString destinationRoot,
                                                       std::optional<QStringList> selectedItemIds) {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    if (currentTask_.isValid())
        throw RestoreEngineError::alreadyRunning();
    currentTask_ = SharedTask<Summary>::start(
        [self, sourceClientId, sourceFolderId, destinationRoot, selectedItemIds](CancellationToken token) {
            return self->performRun(sourceClientId, sourceFolderId, destinationRoot, selectedItemIds, token);
        },
        CancellationToken::none());
    const SharedTask<Summary> task = currentTask_;
    std::exception_ptr failure;
    Summary summary;
    try {
        const CancellationToken uncancellable = CancellationToken::none();
        summary = co_await task.result(uncancellable);
    } catch (...) {
        failure = std::current_exception();
    }
    currentTask_ = {};
    // Also after a failure or a cancel: a restore onto a removable disk must
    // not keep it busy until the next run.
    destination_.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return summary;
}

void RestoreEngine::requestCancel() {
    if (currentTask_.isValid())
        currentTask_.cancel();
}

QCoro::Task<void> RestoreEngine::cancel() {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    if (currentTask_.isValid())
        currentTask_.cancel();
    if (coordinator_)
        coordinator_->cancel();
    co_await stopDownloads();
}

QCoro::Task<void> RestoreEngine::stopDownloads() {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    const auto coordinators = activeCoordinators_;
    for (const auto& coordinator : coordinators)
        coordinator->cancel();
    const auto tasks = activeTasks_;
    for (const auto& task : tasks)
        task.cancel();
    const CancellationToken uncancellable = CancellationToken::none();
    for (const auto& task : tasks)
        co_await task.result(uncancellable);  // per-file tasks never throw
}

QCoro::Task<RestoreEngine::Summary> RestoreEngine::performRun(QString sourceClientId, QString sourceFolderId,
                                                              QString destinationRoot,
                                                              std::optional<QStringList> selectedItemIds,
                                                              CancellationToken cancel) {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    const auto start = clock_.monotonic();
    archivedBytesDownloaded_ = 0;
    runFailures_.clear();
    recentlyCompletedOrder_.clear();
    downloadsEnded_ = 0;
    if (!recentlyCompletedPaths_.isEmpty()) {
        recentlyCompletedPaths_.clear();
        emit recentlyCompletedPathsChanged();
    }

    validateDestination(destinationRoot);
    openDestination(destinationRoot);
    setState(State::fetchingFileList());
    BackupFilelistResponse listing = co_await filesAPI_->backupFilelist(sourceFolderId, cancel);
    const std::optional<QString> rootId = rootFolderId(listing);
    if (!rootId)
        throw RestoreEngineError::malformedServerResponse(QStringLiteral("No root folder found in filelist"));

    const QString root = *rootId;
    const TranslationsStatus translations =
        co_await importTranslationsSidecar(listing.files, sourceClientId, root, cancel);
    QList<PathTranslation> recorded = co_await loadTranslations(sourceClientId);
    RestorePlan plan = co_await planAside(listing, root, destinationRoot, recorded, selectedItemIds, cancel);
    co_await createFolders(plan.folders, cancel);

    Progress progress;
    progress.totalFiles = int(plan.files.size());
    setState(State::downloading(progress));
    activeTasks_.clear();
    const Counts counts = co_await downloadAll(plan.files, sourceClientId, cancel);
    cancel.throwIfCancelled();

    Summary summary;
    summary.totalFiles = int(plan.files.size());
    summary.downloaded = counts.downloaded;
    summary.skipped = counts.skipped;
    summary.failed = counts.failed;
    summary.durationSeconds = Clock::seconds(clock_.monotonic() - start);
    summary.failures = runFailures_;
    summary.translationsStatus = translations;
    // Every file's task has ended: nothing holds the destination open past
    // `done` (the finished tasks' frames kept their contexts' copies).
    activeTasks_.clear();
    destination_.reset();
    setState(State::done(summary));
    // An entry per listed file, several strings each.
    releaseOnWorker(workers_, std::move(listing), std::move(recorded), std::move(plan));
    co_return summary;
}

QCoro::Task<RestorePlan> RestoreEngine::planAside(BackupFilelistResponse listing, QString rootId,
                                                  QString destinationRoot, QList<PathTranslation> translations,
                                                  std::optional<QStringList> selectedItemIds,
                                                  CancellationToken cancel) {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    // Everything by value: a cancelled run does not wait for the work.
    const log::Logger logger = log_;
    auto work = [listing, rootId, destinationRoot, translations, selectedItemIds,
                 logger](const std::atomic<bool>&) -> RestorePlan {
        const ListingMaps maps = ListingMaps::of(listing);
        const ReverseTranslationIndex index = reverseTranslationIndex(translations);
        const LocalPathResolver resolver(maps, rootId, destinationRoot, index, logger);
        return planRestore(listing, maps, rootId, selectedItemIds, resolver, logger);
    };
    RestorePlan plan = co_await onWorker(workers_, std::move(work), cancel);
    co_return plan;
}

QCoro::Task<void> RestoreEngine::createFolders(QList<RestoreDirEntry> folders, CancellationToken cancel) {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    const std::shared_ptr<const BeneathRoot> destination = destination_;
    for (const RestoreDirEntry& folder : folders) {
        cancel.throwIfCancelled();
        // A folder that cannot exist here, or that a link stands in for, is
        // left out: the files below it then fail one by one with the reason,
        // and the run goes on.
        const std::optional<QString> relative = destination->relativeOf(folder.path);
        const std::optional<QString> problem =
            relative ? destination->limitProblem(folder.path) : QStringLiteral("not below the destination");
        if (problem) {
            log_.error(QStringLiteral("Folder not restored — %1: %2"), {folder.path, log::pub(*problem)});
            continue;
        }
        setState(State::creatingFolders(folder.path));
        try {
            destination->createFolders(*relative);
        } catch (const LinkInTheWay& error) {
            log_.error(QStringLiteral("Folder not restored — %1"), {error.description()});
        } catch (const std::system_error& error) {
            throw RestoreEngineError::localFileError(
                folder.path, QStringLiteral("Could not create folder: ") + beneathErrorText(error));
        }
    }
    co_return;
}

QCoro::Task<void> RestoreEngine::pauseGate(CancellationToken cancel) {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    while (pausedUntil_ && *pausedUntil_ > clock_.now()) {
        const QDateTime until = *pausedUntil_;
        setState(State::paused(until));
        const std::chrono::milliseconds left{clock_.now().msecsTo(until)};
        const std::chrono::nanoseconds nap =
            left <= kShortPauseSleep
                ? std::chrono::nanoseconds(kShortPauseSleep)
                : std::chrono::nanoseconds(std::min<std::chrono::milliseconds>(left, kLongestPauseSleep));
        co_await clock_.sleep(nap, cancel);
    }
}

// What the files of one run share. A file takes a place among the files in
// flight, saves its row (grouped with the others'), then waits for one of
// the download slots: the files after the downloading ones are prepared
// while those download, so a slot that frees starts its next GET at once.
struct RestoreEngine::Pool {
    DownloadSlots files;      // prepared or downloading
    DownloadSlots downloads;  // at most maxConcurrentDownloads
    Counts counts;
    std::shared_ptr<const RecordedDownloads> rows;  // read at the start
};

QCoro::Task<void> RestoreEngine::waitOutPause(CancellationToken cancel) {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    co_await pauseGate(cancel);
    if (pausedUntil_)
        setPausedUntil(std::nullopt);  // a pause that has run out
}

QCoro::Task<void> RestoreEngine::admitDownload(std::shared_ptr<Pool> pool,
                                               std::shared_ptr<RestoreCoordinator> coordinator,
                                               std::shared_ptr<bool> admitted, bool inOnePiece,
                                               CancellationToken cancel) {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    const bool ahead = inOnePiece && sessionLimitsDownloads_;
    const std::function<int()> limit = [self, ahead] {
        return ahead ? 2 * self->maxConcurrentDownloads_ : self->maxConcurrentDownloads_;
    };
    co_await pool->downloads.take(limit, cancel);
    *admitted = true;  // released when the bytes are in or the file ends, however it ends
    if (pausedUntil_)
        co_await waitOutPause(cancel);
    activeCoordinators_.append(coordinator);
    emit activeCoordinatorsChanged();
}

QCoro::Task<std::shared_ptr<const RecordedDownloads>> RestoreEngine::readRecordedRows() {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    QList<ResumableDownload> rows;
    try {
        rows = co_await resumeDB_->listDownloads();
    } catch (const std::exception& error) {
        log_.error(QStringLiteral("Resume rows not read at once (%1) — each file reads its own"),
                   {log::pub(QString::fromUtf8(error.what()))});
        const std::shared_ptr<const RecordedDownloads> none;
        co_return none;
    }
    auto recorded = std::make_shared<RecordedDownloads>();
    recorded->reserve(rows.size());
    for (ResumableDownload& row : rows) {
        const QString path = row.localPath;
        recorded->insert(path, std::move(row));
    }
    co_return recorded;
}

QCoro::Task<RestoreEngine::Counts> RestoreEngine::downloadAll(QList<RestoreFileEntry> jobs, QString sourceClientId,
                                                              CancellationToken cancel) {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    const int total = int(jobs.size());
    const auto pool = std::make_shared<Pool>();
    const std::shared_ptr<HttpSession>& session = downloadAPI_.urlSession();
    sessionLimitsDownloads_ = session && session->limitRunningExchanges(maxConcurrentDownloads_);
    pool->rows = co_await readRecordedRows();
    if (pool->rows) {
        // No unpack of this run has begun: whatever unpack folder is beside a
        // recorded archive was left by one that was interrupted.
        interrupted_unpacks::removeBeside(pool->rows->values(), log_);
    }
    // The files in flight record their resume rows together: a few writes per
    // round of files instead of several per file.
    const auto rows = std::make_shared<DownloadRowBatch>(resumeDB_);
    const std::function<int()> limit = [self] {
        return (1 + kFilesAheadPerDownload) * std::max(1, self->maxConcurrentDownloads_);
    };
    std::exception_ptr failure;
    try {
        for (const RestoreFileEntry& job : jobs) {
            cancel.throwIfCancelled();
            if (pausedUntil_)
                co_await waitOutPause(cancel);
            // Once full, the files in flight are topped up by a group at a
            // time: the group's rows are saved in one or two writes instead
            // of one each. The wait gives up when the run is cancelled, and
            // the cancellation below then stops every download.
            if (pool->files.inFlight() >= limit()) {
                const int group = kFilesToppedUpPerDownload * std::max(1, maxConcurrentDownloads_);
                co_await pool->files.waitForRoom(group, limit, cancel);
            }
            co_await pool->files.take(limit, cancel);
            activeTasks_.removeIf([](const SharedTask<FileResult>& task) { return task.isFinished(); });

            Progress progress;
            progress.totalFiles = total;
            progress.downloaded = pool->counts.downloaded;
            progress.skipped = pool->counts.skipped;
            progress.failed = pool->counts.failed;
            progress.currentFile = restore_files::lastComponent(job.path);
            setState(State::downloading(progress));

            DownloadAPI api = downloadAPI_;
            api.downloadThrottle = downloadThrottle_;
            auto coordinator = RestoreCoordinator::create(api, resumeDB_, clock_, workers_, coordinatorOptions_);
            coordinator->shareRowBatch(rows);
            activeTasks_.append(SharedTask<FileResult>::start(
                [self, job, coordinator, sourceClientId, pool](CancellationToken token) {
                    return self->runFile(job, coordinator, sourceClientId, pool, token);
                },
                CancellationToken::none()));
        }
        const auto draining = activeTasks_;
        for (const auto& task : draining) {
            co_await task.result(cancel);
            cancel.throwIfCancelled();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isCancelledError(failure))
        co_await stopDownloads();
    co_await rows->settle();
    if (failure) {
        if (isCancelledError(failure)) {
            activeTasks_.clear();
            throw CancelledError();
        }
        activeTasks_.clear();
        std::rethrow_exception(failure);
    }
    const Counts counts = pool->counts;
    co_return counts;
}

QCoro::Task<RestoreEngine::FileResult> RestoreEngine::runFile(RestoreFileEntry job,
                                                              std::shared_ptr<RestoreCoordinator> coordinator,
                                                              QString sourceClientId, std::shared_ptr<Pool> pool,
                                                              CancellationToken cancel) {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    const auto admitted = std::make_shared<bool>(false);
    RestoreFileContext context{destination_, job.modified, pool->rows};
    context.beforeDownload = [self, pool, coordinator, admitted](CancellationToken token, bool inOnePiece) {
        return self->admitDownload(pool, coordinator, admitted, inOnePiece, token);
    };
    // Frees the download slot once: when the file's bytes are in, or at its
    // end when the download did not end.
    const auto releaseSlot = [pool, admitted] {
        if (std::exchange(*admitted, false))
            pool->downloads.release();
    };
    const auto downloadEnd = std::make_shared<quint64>(0);
    context.afterDownload = [self, releaseSlot, downloadEnd] {
        if (*downloadEnd == 0)
            *downloadEnd = ++self->downloadsEnded_;
        releaseSlot();
    };
    const FileResult result =
        co_await restoreFile(job, coordinator, sourceClientId, std::move(context), downloadEnd, cancel);
    pool->counts.add(result);
    // Each may start the next file at once: nothing of this file follows.
    releaseSlot();
    pool->files.release();
    co_return result;
}

QCoro::Task<RestoreEngine::FileResult> RestoreEngine::restoreFile(RestoreFileEntry job,
                                                                  std::shared_ptr<RestoreCoordinator> coordinator,
                                                                  QString sourceClientId, RestoreFileContext context,
                                                                  std::shared_ptr<const quint64> downloadEnd,
                                                                  CancellationToken cancel) {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    if (cancel.isCancelled()) {
        retireCoordinator(coordinator);
        co_return FileResult::failed;
    }
    std::exception_ptr failure;
    try {
        co_await coordinator->restore(job.id, job.path, sourceClientId, job.size, cancel, std::move(context));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        const bool skipped = coordinator->state().kind == RestoreCoordinatorState::Kind::skipped;
        // A file that downloaded nothing (already whole) ends its download now.
        if (!skipped)
            noteCompleted(job.path, *downloadEnd != 0 ? *downloadEnd : ++downloadsEnded_);
        retireCoordinator(coordinator);
        co_return skipped ? FileResult::skipped : FileResult::downloaded;
    }
    retireCoordinator(coordinator);
    if (isCancelledError(failure))
        co_return FileResult::failed;
    const QString text = restoreErrorText(failure);
    log_.error(QStringLiteral("Restore failed for %1 [ext=%2 depth=%3]: %4"),
               {job.path, log::pub(extensionOf(job.path)), log::pub(restore_files::componentCount(job.path)), text});
    runFailures_.append({job.path, text});
    co_return FileResult::failed;
}

}  // namespace quillborn
