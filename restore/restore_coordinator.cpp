/*
 * Brings one server file down to a local path, resuming an interrupted download where it can. Both
 * public entries pass through guarded, which admits one restore at a time, to performRestore,
 * which fills a Plan step by step: folder, work file and offset, size, validators, resume row. The
 * bytes then go into a work file beside the target, streamed or in one piece, and the finished
 * file is renamed into place or, for a bundle, unpacked. The row is saved before the transfer and
 * deleted after success; a cancelled stream leaves row and work file for the next attempt.
 */
#include "restore/restore_coordinator.h"

#include "api/transfer_text.h"
#include "core/cancellation_outcome.h"
#include "core/on_worker.h"
#include "files/bundle_util.h"
#include "persistence/resume_db.h"
#include "restore/bundle_restore.h"
#include "restore/download_row_batch.h"
#include "restore/restore_file_ops.h"
#include "restore/whole_file_landing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThread>
#include <QThreadPool>

namespace quillborn {

namespace {

// How much of a 416 reply's body the failed state shows.
constexpr int kRangeBodyPrefix = 100;

// The largest file fetched in one piece: a body the stream would write in one
// block anyway, held in memory by at most a few downloads at once.
constexpr qint64 kOnePieceLimit = DownloadAPI::streamBlockSize;

QString description(const std::system_error& error) {
    return beneathErrorText(error);
}

// The leaf name of `path` when it lies directly in `folder`, by its text.
std::optional<QString> leafIn(const OpenFolder& folder, const QString& path) {
    // The comparison is by text alone: a path that reaches the same folder by another spelling
    // does not match and is treated as lying elsewhere.
    if (restore_files::folderOf(path) != folder.path())
        return std::nullopt;
    return restore_files::lastComponent(path);
}

// What the landing of a file fetched in one piece left. Written where the
// reply arrives (the transfer thread) before the reply is handed back, read
// on the main thread after: the hand-over orders the two.
struct OnePieceLanding {
    // Once the reply handler has run, either `landed` or `failure` is set. Both empty means that
    // it never ran, and transferInOnePiece then does the landing on a worker.
    std::optional<restore_files::WholeFileLanded> landed;
    std::exception_ptr failure;
};

// `work` with the reply's body and the date the file gets, chosen as
// serverDate chooses it: the reply's Last-Modified, else the metadata's.
restore_files::WholeFile filled(restore_files::WholeFile work, const DownloadAPI::ChunkResult& reply,
                                const std::optional<QString>& askedDate) {
    // `work` is a copy, so the caller's template stays without bytes and can be filled again for
    // the worker if the transfer thread did not land the file.
    work.bytes = reply.bytes;
    const std::optional<QString>& date = reply.lastModified ? reply.lastModified : askedDate;
    work.modified = date ? restore_files::parseHttpDate(*date) : std::nullopt;
    return work;
}

}  // namespace

// Everything one restore has decided so far. The early steps fill it by reference; the later ones
// take it by value, so that each coroutine's frame owns its copy. `target` differs from
// `localPath` only for a bundle: X.app.qbbundle.zip is the local path, X.app the target.
struct RestoreCoordinator::Plan {
    QString serverFileId;
    QString localPath;
    QString sourceClientId;
    QString target;
    bool isBundle = false;
    OpenFolder folder;   // the local path's folder, reached beneath the destination
    QString leaf;        // the local path's name in it
    QString targetLeaf;  // the target's name in it (the bundle folder's for a bundle)
    QString workLeaf;    // the work file's name in it
    std::chrono::nanoseconds start{};
    CancellationToken cancel;
    std::shared_ptr<const RecordedDownloads> recordedRows;  // null: read the row
    std::function<void()> afterDownload;                    // the context's

    QString workPath;
    // The bytes of the work file that count as received. After decideStart it is at most
    // actualSize: the file may hold more than the row knew of, and the surplus is cut off before
    // more is written.
    qint64 offset = 0;
    qint64 actualSize = 0;
    std::optional<QString> etag;  // carried validators
    std::optional<QString> lastModified;
    qint64 serverSize = 0;
    bool sizeAsked = false;  // no size was given: the HEAD reply below tells it
    // Set only when the caller gave no size. Its validators and date then take precedence over
    // those carried in the row.
    std::optional<DownloadMetadata> asked;
    std::optional<QString> checkedLastModified;  // the server's, when it was checked before resuming
};

std::shared_ptr<RestoreCoordinator> RestoreCoordinator::create(DownloadAPI api, std::shared_ptr<ResumeDB> persistence,
                                                               Clock& clock, QThreadPool& workers,
                                                               RestoreCoordinatorOptions options) {
    // The object has to be owned by a shared_ptr from the start, because the coroutines call
    // shared_from_this to stay alive across their suspensions.
    return std::make_shared<RestoreCoordinator>(Passkey{}, std::move(api), std::move(persistence), clock, workers,
                                                std::move(options));
}

// The worker pool is only borrowed and must outlive the restores that use it.
RestoreCoordinator::RestoreCoordinator(Passkey, DownloadAPI api, std::shared_ptr<ResumeDB> persistence, Clock& clock,
                                       QThreadPool& workers, RestoreCoordinatorOptions options)
    : log_(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("RestoreCoordinator")),
      api_(std::move(api)),
      persistence_(std::move(persistence)),
      clock_(clock),
      workers_(workers),
      options_(std::move(options)) {}

RestoreCoordinator::~RestoreCoordinator() = default;

void RestoreCoordinator::setDownloadThrottle(std::shared_ptr<BandwidthThrottle> throttle) {
    if (throttle == throttle_)
        return;
    throttle_ = std::move(throttle);
    emit downloadThrottleChanged();
}

const std::shared_ptr<DownloadRowBatch>& RestoreCoordinator::rows() {
    // Made on first use, unless shareRowBatch has put a shared one in place before.
    if (!rows_)
        rows_ = std::make_shared<DownloadRowBatch>(persistence_);
    return rows_;
}

// To be called between restores: a running transfer keeps the batch it began with, while
// deleteRowQuietly would already use the new one. With a shared batch a restore no longer waits
// for its row's removal to settle.
void RestoreCoordinator::shareRowBatch(std::shared_ptr<DownloadRowBatch> rows) {
    rows_ = std::move(rows);
    rowsShared_ = true;
}

void RestoreCoordinator::setPausedUntil(std::optional<QDateTime> until) {
    if (until == pausedUntil_)
        return;
    pausedUntil_ = std::move(until);
    emit pausedUntilChanged();
}

void RestoreCoordinator::setState(RestoreCoordinatorState state) {
    // Announced each time, even when the state is the same as before, unlike the other setters
    // here, which signal only a change.
    state_ = std::move(state);
    emit stateChanged();
}

void RestoreCoordinator::setRunning(bool running) {
    if (running == running_)
        return;
    running_ = running;
    emit runningChanged();
}

// Without a running restore this does nothing, and nothing is remembered: guarded makes a new
// switch for each restore, so an early cancel does not stop the next one.
void RestoreCoordinator::cancel() {
    if (running_)
        cancelSource_.cancel();
}

double RestoreCoordinator::elapsedSince(std::chrono::nanoseconds start) const {
    return Clock::seconds(clock_.monotonic() - start);
}

// The given size is taken as the truth: learnServerSize then sends no request, and the work file
// is checked against this number at the end.
QCoro::Task<RestoreResult> RestoreCoordinator::restore(QString serverFileId, QString localPath, QString sourceClientId,
                                                       qint64 knownSize, CancellationToken cancel,
                                                       RestoreFileContext context) {
    return guarded(std::move(serverFileId), std::move(localPath), std::move(sourceClientId), knownSize,
                   std::move(cancel), std::move(context));
}

// With an empty context there is no destination root and there are no recorded rows: the resume
// row is read from the database, and the file is always streamed, never fetched in one piece.
QCoro::Task<RestoreResult> RestoreCoordinator::restoreAskingSize(QString serverFileId, QString localPath,
                                                                 QString sourceClientId, CancellationToken cancel) {
    return guarded(std::move(serverFileId), std::move(localPath), std::move(sourceClientId), std::nullopt,
                   std::move(cancel), {});
}

QCoro::Task<RestoreResult> RestoreCoordinator::guarded(QString serverFileId, QString localPath, QString sourceClientId,
                                                       std::optional<qint64> knownSize, CancellationToken cancel,
                                                       RestoreFileContext context) {
    // Holds the coordinator until the coroutine ends, even if the caller lets go of it during a
    // co_await. The other coroutines below do the same.
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    // Nothing is awaited between this check and setRunning(true), so two calls on the same thread
    // cannot both get past it.
    if (running_)
        throw DownloadError::localFileError(QStringLiteral("Another restore is already in progress"));
    // Checked before the running flag is touched, so a token cancelled beforehand produces no
    // signals and no state.
    cancel.throwIfCancelled();
    // The restore's own switch: cancel() pulls it, and so does the caller's token.
    cancelSource_ = CancellationSource::linkedTo(cancel);
    setRunning(true);
    try {
        const CancellationToken token = cancelSource_.token();
        // Kept in a local so that the flag is cleared before the caller gets the result; the
        // caller may start the next restore at once.
        RestoreResult result =
            co_await performRestore(serverFileId, localPath, sourceClientId, knownSize, token, std::move(context));
        setRunning(false);
        co_return result;
    } catch (...) {
        setRunning(false);
        throw;
    }
}

QCoro::Task<void> RestoreCoordinator::deleteRowQuietly(QString localPath) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    // A stale row (the removal failed, or never ran) is dropped by the next
    // attempt's resume decision.
    const std::shared_ptr<DownloadRowBatch> batch = rows();
    batch->remove(localPath);
    // A batch of its own is settled here, so the row is dealt with before the restore returns. A
    // shared one may still have the removal pending.
    if (!rowsShared_)
        co_await batch->settle();
}

// Takes the failure as an exception_ptr because C++ forbids co_await inside a catch block. For the
// same reason other steps here store the exception, leave the handler, clean up and rethrow.
QCoro::Task<void> RestoreCoordinator::forgetRejectedArchive(std::exception_ptr failure, QString localPath) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    bool rejected = false;
    try {
        std::rethrow_exception(failure);
    } catch (const bundle_restore::ArchiveRejected&) {
        // Only this type drops the row. After any other failure the bytes may still be good, and
        // the row must stay so that they can be used.
        rejected = true;
    } catch (...) {
    }
    // The archive was removed; its row would only lead to the same bytes again.
    if (rejected)
        co_await deleteRowQuietly(localPath);
}

// Returns nullopt when the target is already there, else the open folder that all later file steps
// work through. Throws when the folder cannot be reached or made. It runs before any request is
// sent or row is written, so a skipped file costs neither.
std::optional<OpenFolder> RestoreCoordinator::openTargetFolder(Plan& plan, const RestoreFileContext& context) {
    // A file with the bundle suffix that was no bundle came back under its own
    // name: that name taken counts as the target taken, or every later
    // restore would fetch it again and fail to move it into place.
    const auto archiveNameTaken = [&plan](bool taken) {
        // The skip result then names the file that is really there, X.app.qbbundle.zip, and not a
        // folder X.app that does not exist.
        if (taken)
            plan.target = plan.localPath;
        return taken;
    };
    QString folderPath = restore_files::folderOf(plan.localPath);
    // `folderPath` is captured by reference, so the message shows the "." that may replace an
    // empty folder further down.
    const auto failed = [&folderPath](const QString& why) {
        return DownloadError::localFileError(
            QStringLiteral("Could not create parent directory %1: %2").arg(folderPath, why));
    };
    if (!context.destination) {
        // Restoring one file on its own: the whole path is the caller's
        // choice, and the folder it names is the root.
        if (restore_files::existsFollowingLinks(plan.target))
            return std::nullopt;
        if (plan.isBundle && archiveNameTaken(restore_files::existsFollowingLinks(plan.localPath)))
            return std::nullopt;
        // A bare file name has no folder part; it means the current directory.
        if (folderPath.isEmpty())
            folderPath = QStringLiteral(".");
        try {
            restore_files::createDirectories(folderPath);
            return BeneathRoot::open(folderPath).folder();
        } catch (const std::system_error& error) {
            throw failed(description(error));
        }
    }
    const BeneathRoot& root = *context.destination;
    // An empty relative path means the destination itself. No value means that the path does not
    // lie below it, which is an error and not a reason to create anything.
    const std::optional<QString> relative = folderPath == root.path() ? QString() : root.relativeOf(folderPath);
    if (!relative)
        throw failed(QStringLiteral("not below the destination %1").arg(root.path()));
    // The work file beside the target may be the longer name of the two.
    static const QString workNameOfItsLength =
        QStringLiteral(".qbrestore-00000000-0000-0000-0000-000000000000.partial");
    // Only the length matters here: 11 + 36 + 8 = 55 characters. Beside a target called a.txt the
    // work file's path is 50 longer, so a path that fits for the target may still be too long for
    // the work file.
    const QString workPath = restore_files::folderOf(plan.localPath) + QLatin1Char('/') + workNameOfItsLength;
    // Both paths are checked before a folder is created, so an item that is too deep leaves no
    // half-made chain of folders behind.
    for (const QString& path : {plan.localPath, workPath}) {
        if (const std::optional<QString> problem = root.limitProblem(path))
            throw DownloadError::localFileError(QStringLiteral("Cannot restore %1: %2").arg(plan.localPath, *problem));
    }
    try {
        // Opens first and creates only when that fails, because a target can be taken only in a
        // folder that exists.
        const OpenFolder existing = root.openFolder(*relative);
        // Following a final link here only reads: a link to something counts as taken.
        if (existing.holdsFollowingLink(plan.targetLeaf))
            return std::nullopt;
        if (plan.isBundle && archiveNameTaken(existing.holdsFollowingLink(plan.leaf)))
            return std::nullopt;
        return existing;
    } catch (const LinkInTheWay& error) {
        // This handler must come first: LinkInTheWay is a system_error too, and the next handler
        // would swallow it and go on to create folders.
        throw failed(description(error));
    } catch (const std::system_error&) {
        // Missing (or in the way): creating it says which.
    }
    try {
        return root.createFolders(*relative);
    } catch (const std::system_error& error) {
        throw failed(description(error));
    }
}

QCoro::Task<RestoreResult> RestoreCoordinator::performRestore(QString serverFileId, QString localPath,
                                                              QString sourceClientId, std::optional<qint64> knownSize,
                                                              CancellationToken cancel, RestoreFileContext context) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    Plan plan;
    plan.start = clock_.monotonic();
    plan.serverFileId = serverFileId;
    plan.localPath = localPath;
    plan.sourceClientId = sourceClientId;
    plan.cancel = cancel;
    plan.recordedRows = context.recordedRows;
    // Moved, not copied: its captures are the run's shared state, and a plan is copied into each step.
    plan.afterDownload = std::move(context.afterDownload);
    // Decided by the name alone. finalizeDownload may find that the content is no bundle and then
    // keeps the file under localPath.
    plan.isBundle = BundleUtil::isArchivedBundle(restore_files::lastComponent(localPath));
    plan.target = plan.isBundle ? bundle_restore::targetPath(localPath) : localPath;
    plan.leaf = restore_files::lastComponent(localPath);
    plan.targetLeaf = restore_files::lastComponent(plan.target);

    const std::optional<OpenFolder> folder = openTargetFolder(plan, context);
    if (!folder) {
        // A skipped file reports no bytes and no time, and any resume row it has is left as it is.
        const RestoreResult skipped{plan.target, 0, 0};
        setState(RestoreCoordinatorState::skipped(plan.target, QStringLiteral("Destination already exists")));
        co_return skipped;
    }
    plan.folder = *folder;

    // The order matters. decideStart supplies the offset and validators, learnServerSize the size,
    // and checkResumeStillFits compares them and may go back to zero; only then is the offset fit
    // to be saved. Waiting for the turn comes last, when it is known whether anything is left to
    // transfer.
    co_await decideStart(plan);
    co_await learnServerSize(plan, knownSize);
    co_await checkResumeStillFits(plan);
    co_await saveResumeRow(plan);
    co_await awaitTransferTurn(plan, context);

    // Must be tested before the next condition: with size 0 and offset 0 that one holds too, and
    // would try to finish from a work file that was never made.
    if (plan.serverSize == 0) {
        RestoreResult result = co_await restoreEmptyFile(plan, context);
        co_return result;
    }
    // All the bytes came in an earlier attempt, say 500 of 500, and only the last step was
    // missing, so no request for content is sent.
    if (plan.offset >= plan.serverSize) {
        RestoreResult result = co_await finishFromWorkFile(plan);
        co_return result;
    }
    RestoreResult result = co_await transfer(std::move(plan));
    co_return result;
}

QCoro::Task<void> RestoreCoordinator::awaitTransferTurn(Plan& plan, const RestoreFileContext& context) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    // An empty file, or one whose bytes are all here, needs no turn and does not wait for one.
    const bool transfers = plan.serverSize > 0 && plan.offset < plan.serverSize;
    std::exception_ptr failure;
    try {
        // Applies also when there is no turn to wait for, so a cancel is noticed before the file
        // is finished.
        plan.cancel.throwIfCancelled();
        if (transfers && context.beforeDownload) {
            QCoro::Task<void> turn = context.beforeDownload(plan.cancel, inOnePiece(plan));
            co_await std::move(turn);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // A new file stopped before its first byte has nothing for the row to
    // resume; a file resumed from its work file keeps both.
    if (!plan.folder.holds(plan.workLeaf))
        co_await deleteRowQuietly(plan.localPath);
    // Only a cancellation is shown as a state here; any other failure just reaches the caller as
    // the exception.
    if (isCancelledError(failure))
        setState(RestoreCoordinatorState::cancelled(plan.localPath));
    std::rethrow_exception(failure);
}

QCoro::Task<void> RestoreCoordinator::learnServerSize(Plan& plan, std::optional<qint64> knownSize) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    if (knownSize) {
        plan.serverSize = *knownSize;
        co_return;
    }
    plan.sizeAsked = true;
    // The row can't be deleted inside the handler, where co_await is not allowed, so the handler
    // only notes what happened.
    bool gone = false;
    try {
        const QString id = plan.serverFileId;
        plan.asked = co_await api_.fetchMetadata(id, plan.cancel);
    } catch (const DownloadError& error) {
        // Only a file that no longer exists ends the story for its row. Other errors, such as a
        // lost connection, leave the row for a later attempt.
        if (error.kind() != DownloadError::Kind::fileGone)
            throw;
        gone = true;
    }
    if (gone) {
        co_await deleteRowQuietly(plan.localPath);
        throw DownloadError::fileGone();
    }
    plan.serverSize = plan.asked->size;
}

// The work file's name stays in the plan, so the new bytes go to the same path. The validators are
// left alone too; a caller that no longer trusts them must reset them itself.
void RestoreCoordinator::restartFromZero(Plan& plan) {
    plan.folder.removeFileQuietly(plan.workLeaf);
    plan.offset = 0;
    plan.actualSize = 0;
}

QCoro::Task<void> RestoreCoordinator::checkResumeStillFits(Plan& plan) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    // The server's file is now shorter than what is already here, say 500 bytes against an offset
    // of 800: it cannot be the same content.
    if (plan.serverSize < plan.offset) {
        restartFromZero(plan);
    } else if (plan.offset > 0 && (plan.etag || plan.lastModified)) {
        std::optional<DownloadMetadata> current;
        try {
            const QString id = plan.serverFileId;
            current = co_await api_.fetchMetadata(id, plan.cancel);
        } catch (const CancelledError&) {
            // Passed on explicitly, since the handler below would take it for a failed check and
            // resume a cancelled restore.
            throw;
        } catch (const std::exception&) {
            // Unknown: resume as recorded; If-Range still guards the bytes.
        }
        if (current) {
            bool matches = true;
            // The dates are compared only if one side has no ETag. Where the two sides share no
            // kind of validator, `matches` stays true and If-Range decides during the transfer.
            if (plan.etag && current->etag)
                matches = *plan.etag == *current->etag;
            else if (plan.lastModified && current->lastModified)
                matches = *plan.lastModified == *current->lastModified;
            if (!matches) {
                log_.error(
                    QStringLiteral(
                        "Server file %1 changed since interrupted download (validator mismatch) — restarting from 0"),
                    {plan.serverFileId});
                restartFromZero(plan);
                // The old validators describe the replaced content. Kept, they would be saved in
                // the row beside an offset of 0 and sent along with the new request.
                plan.etag.reset();
                plan.lastModified.reset();
            } else {
                plan.checkedLastModified = current->lastModified;
            }
        }
    }
    // Without a validator nothing could tell whether the server's file has changed, and new bytes
    // might be appended to the start of an older version.
    if (plan.offset > 0 && !plan.etag && !plan.lastModified) {
        log_.error(
            QStringLiteral("No content validator persisted for %1 — refusing unprotected resume, restarting from 0"),
            {plan.serverFileId});
        restartFromZero(plan);
    }
}

// Records the plan as it stands after the checks, with offset 0 if the download starts over. The
// row is saved before transfer opens the work file, so that a file left by a crash has a row that
// names it.
QCoro::Task<void> RestoreCoordinator::saveResumeRow(const Plan& plan) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    ResumableDownload row;
    row.localPath = plan.localPath;
    row.serverFileId = plan.serverFileId;
    row.serverSize = plan.serverSize;
    row.etag = plan.asked ? plan.asked->etag : plan.etag;
    row.lastModified = plan.asked ? plan.asked->lastModified : plan.lastModified;
    row.offset = plan.offset;
    row.sourceClientId = plan.sourceClientId;
    row.workPath = plan.workPath;
    const std::shared_ptr<DownloadRowBatch> batch = rows();
    co_await batch->save(row);
}

// Creates the file directly under its own name, as there are no bytes that could be half written.
// A bundle name makes no difference: nothing can be unpacked, so the result is localPath and not
// the target.
QCoro::Task<RestoreResult> RestoreCoordinator::restoreEmptyFile(Plan plan, RestoreFileContext context) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    try {
        ::close(plan.folder.createFile(plan.leaf, 0644));
    } catch (const std::system_error& error) {
        throw DownloadError::localFileError(
            QStringLiteral("Could not create empty file %1: %2").arg(plan.localPath, description(error)));
    }
    // No transfer brings a date: the server's, when it was asked, else the listing's.
    const std::optional<QString> askedLastModified = plan.asked ? plan.asked->lastModified : std::nullopt;
    if (askedLastModified)
        restore_files::applyModificationDate(askedLastModified, plan.folder, plan.leaf);
    else if (context.listedModification)
        plan.folder.setModificationTime(plan.leaf, *context.listedModification);
    // saveResumeRow wrote a row for this file as well; with the file in place it has no more use.
    co_await deleteRowQuietly(plan.localPath);
    const RestoreResult result{plan.localPath, 0, elapsedSince(plan.start)};
    setState(RestoreCoordinatorState::completed(result));
    co_return result;
}

QCoro::Task<RestoreResult> RestoreCoordinator::finishFromWorkFile(Plan plan) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    plan.cancel.throwIfCancelled();
    // The file may have got further than the size now expected. With 1200 bytes here and 1000 on
    // the server, the last 200 are cut, or the finished file would be too long.
    if (plan.actualSize > plan.serverSize) {
        log_.error(QStringLiteral("Partial %1 overlong (actual=%2, server=%3); truncating before finalize"),
                   {plan.workPath, log::pub(plan.actualSize), log::pub(plan.serverSize)});
        QString failure;
        try {
            const std::shared_ptr<QFile> file = restore_files::openWorkFileForWriting(plan.folder, plan.workLeaf);
            if (!file->resize(plan.serverSize))
                failure = file->errorString();
            file->close();
        } catch (const std::system_error& error) {
            failure = description(error);
        }
        if (!failure.isEmpty()) {
            // A partial that cannot be cut is of no use, so file and row both go and the next
            // attempt starts afresh.
            plan.folder.removeFileQuietly(plan.workLeaf);
            co_await deleteRowQuietly(plan.localPath);
            throw DownloadError::localFileError(
                QStringLiteral("Could not truncate overlong partial %1: %2").arg(plan.workPath, failure));
        }
    }
    // `site` only tells the log which path led to the final step: this one or the end of a
    // transfer.
    const QString site = QStringLiteral("resume-finalize");
    QString finalPath;
    std::exception_ptr failure;
    try {
        finalPath = co_await finalizeDownload(plan, site);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await forgetRejectedArchive(failure, plan.localPath);
        std::rethrow_exception(failure);
    }
    // The bytes were checked against the server's validators before; its date goes with them.
    const std::optional<QString> askedLastModified = plan.asked ? plan.asked->lastModified : std::nullopt;
    // The freshest source wins: the reply to the size request, then the check made before
    // resuming, then the date in the old row.
    const std::optional<QString> date = askedLastModified          ? askedLastModified
                                        : plan.checkedLastModified ? plan.checkedLastModified
                                                                   : plan.lastModified;
    restore_files::applyModificationDate(date, plan.folder, restore_files::lastComponent(finalPath));
    co_await deleteRowQuietly(plan.localPath);
    // Zero bytes, because this run transferred none; the count covers this run, not the file's
    // size.
    const RestoreResult result{finalPath, 0, elapsedSince(plan.start)};
    setState(RestoreCoordinatorState::completed(result));
    co_return result;
}

QCoro::Task<void> RestoreCoordinator::decideStart(Plan& plan) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    std::optional<ResumableDownload> row;
    // A file missing from the recorded rows simply has no row; the database is not asked again for
    // it.
    if (plan.recordedRows) {
        const auto recorded = plan.recordedRows->constFind(plan.localPath);
        if (recorded != plan.recordedRows->cend())
            row = *recorded;
    } else {
        row = co_await persistence_->loadDownload(plan.localPath);
    }
    // A recorded work file counts only beside the target: nothing elsewhere is
    // resumed, deleted or written.
    const std::optional<QString> recordedLeaf =
        row && row->workPath ? leafIn(plan.folder, *row->workPath) : std::nullopt;
    // Has no value for something that is not a regular file, a link for instance, so that is
    // neither resumed nor removed.
    const std::optional<qint64> recordedSize =
        recordedLeaf ? restore_files::regularFileSize(plan.folder, *recordedLeaf) : std::nullopt;
    // Resuming needs all three: a row, the same server file, and a regular work file in the
    // target's own folder.
    if (row && row->serverFileId == plan.serverFileId && recordedSize) {
        plan.workPath = *row->workPath;
        plan.workLeaf = *recordedLeaf;
        plan.actualSize = *recordedSize;
        plan.offset = row->offset;
        // With 1000 recorded and only 700 in the file, the download goes on from 700; from 1000
        // the file would get a gap. In the opposite case the recorded offset stands, and
        // streamIntoWorkFile cuts the surplus.
        if (plan.actualSize < plan.offset) {
            log_.error(QStringLiteral("Partial %1 shorter than DB offset (actual=%2, db=%3); clamping"),
                       {plan.workPath, log::pub(plan.actualSize), log::pub(row->offset)});
            plan.offset = plan.actualSize;
        }
        plan.etag = row->etag;
        plan.lastModified = row->lastModified;
        log_.info(QStringLiteral("Resuming download %1 at offset %2"), {plan.serverFileId, log::pub(plan.offset)});
        co_return;
    }
    if (row && row->workPath) {
        if (recordedSize) {
            plan.folder.removeFileQuietly(*recordedLeaf);  // it belonged to another server file
        } else if (recordedLeaf && plan.folder.holds(*recordedLeaf)) {
            log_.error(QStringLiteral("Recorded work file is no longer a regular file — leaving it: %1"),
                       {*row->workPath});
        }
        // The old row goes before saveResumeRow later writes one with the new work path.
        co_await deleteRowQuietly(plan.localPath);
    } else if (row) {
        log_.info(QStringLiteral("Legacy resume row without work path for %1 — not resumed; any %2.partial is left "
                                 "untouched"),
                  {plan.serverFileId, plan.localPath});
        co_await deleteRowQuietly(plan.localPath);
    }
    plan.workPath = restore_files::workFilePath(plan.localPath);
    plan.workLeaf = restore_files::lastComponent(plan.workPath);
    log_.info(QStringLiteral("Starting fresh download %1"), {plan.serverFileId});
    plan.offset = 0;
    plan.actualSize = 0;
}

QCoro::Task<RestoreResult> RestoreCoordinator::transfer(Plan plan) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    // awaitTransferTurn has already told the context which way will be used. Nothing changes the
    // plan in between, so the answer here is the same.
    if (inOnePiece(plan)) {
        RestoreResult result = co_await transferInOnePiece(std::move(plan));
        co_return result;
    }
    std::shared_ptr<QFile> file;
    try {
        file = restore_files::openWorkFileForWriting(plan.folder, plan.workLeaf);
    } catch (const std::system_error& error) {
        throw DownloadError::localFileError(
            QStringLiteral("Could not open work file %1: %2").arg(plan.workPath, description(error)));
    }

    // The batch is held for the whole transfer, because the progress callbacks write to it as the
    // bytes arrive.
    const std::shared_ptr<DownloadRowBatch> rows = this->rows();
    QString finalPath;
    DownloadAPI::StreamResult streamed;
    std::exception_ptr failure;
    try {
        streamed = co_await streamIntoWorkFile(plan, file, rows);
        // Called once the stream is complete, before the move or the unpacking; a failed stream
        // never gets here.
        if (plan.afterDownload)
            plan.afterDownload();
        plan.cancel.throwIfCancelled();
        // The row is current before the archive may be unpacked for a while.
        if (plan.isBundle)
            co_await rows->settle();
        const QString site = QStringLiteral("post-stream");
        finalPath = co_await finalizeDownload(plan, site);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The file is closed and the noted offsets are settled before failTransfer, which may
        // delete both file and row.
        file->close();
        co_await rows->settle();
        // Always throws, so the lines below run only after a success.
        co_await failTransfer(plan, failure);
    }

    restore_files::applyModificationDate(serverDate(plan, streamed.lastModified), plan.folder,
                                         restore_files::lastComponent(finalPath));
    // Comes after the move. If the program stops between the two, a stale row is left, which a
    // later attempt can drop; the other order could leave a partial without its row.
    co_await deleteRowQuietly(plan.localPath);
    const RestoreResult result{finalPath, streamed.bytesWritten, elapsedSince(plan.start)};
    setState(RestoreCoordinatorState::completed(result));
    co_return result;
}

std::optional<QString> RestoreCoordinator::serverDate(const Plan& plan, const std::optional<QString>& replied) {
    if (replied)
        return replied;
    return plan.asked ? plan.asked->lastModified : std::nullopt;
}

// The offset alone is not enough: a work file may hold bytes although its row says 0, and such a
// file takes the streaming way, which cuts it back first. Rows recorded by a run are required, so
// a single restore never comes this way.
bool RestoreCoordinator::inOnePiece(const Plan& plan) {
    // A run's new file (a resumed one has bytes to keep) whose whole body the
    // stream would write in one block anyway.
    return plan.recordedRows && !plan.isBundle && plan.offset == 0 && plan.actualSize == 0
           && plan.serverSize <= kOnePieceLimit;
}

QCoro::Task<RestoreResult> RestoreCoordinator::transferInOnePiece(Plan plan) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    const std::shared_ptr<DownloadRowBatch> rows = this->rows();
    DownloadAPI::ChunkResult reply;
    std::exception_ptr failure;
    try {
        setState(RestoreCoordinatorState::downloading({plan.localPath, 0, plan.serverSize}));
        plan.cancel.throwIfCancelled();
        const std::shared_ptr<BandwidthThrottle> throttle = api_.downloadThrottle;
        // The whole size is charged before the request is sent, because a body that comes in one
        // piece cannot be slowed down on the way.
        if (throttle && throttle->isLimited())
            co_await throttle->consume(plan.serverSize, plan.cancel);
        // Body and date are left empty here; filled() adds them to a copy when the reply is there.
        const restore_files::WholeFile work{
            .folder = plan.folder,
            .workLeaf = plan.workLeaf,
            .workPath = plan.workPath,
            .leaf = plan.leaf,
            .bytes = {},
            .serverSize = plan.serverSize,
            .modified = std::nullopt,
            .cancel = plan.cancel,
        };
        const std::optional<QString> askedDate = serverDate(plan, std::nullopt);
        // One buffered GET; its work file's steps run on the transfer thread
        // the moment the body is whole, so neither this thread nor a worker
        // takes them. Once they start the reply comes back whatever a cancel
        // says meanwhile: the file must not land after the restore has
        // reported itself cancelled, so the landing's own check decides.
        const auto landing = std::make_shared<OnePieceLanding>();
        // Captures copies and the shared `landing`, nothing of this frame. The handler runs on
        // another thread, so an exception is stored there and rethrown here after the reply.
        DownloadAPI::WholeReplyHandler land = [work, askedDate, landing](const DownloadAPI::ChunkResult& whole) {
            try {
                landing->landed = restore_files::landWholeFile(filled(work, whole, askedDate));
            } catch (...) {
                landing->failure = std::current_exception();
            }
        };
        const QString id = plan.serverFileId;
        reply = co_await api_.downloadWholeWith(id, std::move(land), plan.cancel);
        if (plan.afterDownload)
            plan.afterDownload();
        // Noted even if the landing failed: when the work file stays behind, the next attempt
        // needs a validator to resume from it.
        if (reply.etag || reply.lastModified)
            rows->noteValidators(plan.localPath, reply.etag, reply.lastModified);
        if (landing->failure)
            std::rethrow_exception(landing->failure);
        if (!landing->landed) {
            // A session without a transfer thread: one trip to a worker. Not
            // cut short by a cancel, for the same reason as above.
            auto onWorkerLanding = [file = filled(work, reply, askedDate)](const std::atomic<bool>&) {
                return restore_files::landWholeFile(file);
            };
            const CancellationToken toTheEnd = CancellationToken::none();
            QCoro::Task<restore_files::WholeFileLanded> trip = onWorker(workers_, std::move(onWorkerLanding), toTheEnd);
            landing->landed = co_await std::move(trip);
        }
        // The landing has set the file's date itself, from `modified`, so this path has no date
        // step of its own.
        const restore_files::WholeFileLanded landed = *landing->landed;
        // The offset is noted before the cancel is looked at, so the row agrees with what the work
        // file holds when a stopped landing is resumed.
        rows->noteOffset(plan.localPath, landed.written);
        setState(RestoreCoordinatorState::downloading({plan.localPath, landed.written, plan.serverSize}));
        if (landed.cancelled)
            throw CancelledError();
        // The landing hands a failed rename back as a value; it is logged and thrown here, by the
        // same method the streaming path uses.
        if (landed.moveFailure)
            reportMoveFailure(plan, QStringLiteral("post-stream"), *landed.moveFailure);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await rows->settle();
        co_await failTransfer(plan, failure);
    }
    co_await deleteRowQuietly(plan.localPath);
    const RestoreResult result{plan.localPath, reply.bytes.size(), elapsedSince(plan.start)};
    setState(RestoreCoordinatorState::completed(result));
    co_return result;
}

void RestoreCoordinator::closeWholeWorkFile(const Plan& plan, QFile& file) {
    // Closing writes out what is still buffered, so a full disk may show only now. The error is
    // therefore read after the close and not before.
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw DownloadError::localFileError(
            QStringLiteral("Could not close work file %1: %2").arg(plan.workPath, file.errorString()));
    // A work file that is missing or no longer regular counts as 0 bytes, which cannot match, as
    // an empty server file never gets this far.
    const qint64 actual = restore_files::regularFileSize(plan.folder, plan.workLeaf).value_or(0);
    restore_files::checkWorkFileSize(actual, plan.serverSize);
}

QCoro::Task<DownloadAPI::StreamResult> RestoreCoordinator::streamIntoWorkFile(Plan plan, std::shared_ptr<QFile> file,
                                                                              std::shared_ptr<DownloadRowBatch> rows) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    // A new work file is already empty: truncating it anyway makes ext4 flush
    // its bytes when it is closed (the replace-by-truncate heuristic), which
    // costs a small file several times its write.
    const bool sized = file->size() == plan.offset || file->resize(plan.offset);
    if (!file->seek(plan.offset) || !sized)
        throw DownloadError::localFileError(
            QStringLiteral("Could not prepare work file %1: %2").arg(plan.workPath, file->errorString()));
    setState(RestoreCoordinatorState::downloading({plan.localPath, plan.offset, plan.serverSize}));
    plan.cancel.throwIfCancelled();

    // The callbacks hold the batch and the path by value: nothing of this frame.
    const QString localPath = plan.localPath;
    // `self` keeps the coordinator alive for as long as the stream may still report progress.
    const DownloadAPI::Progress progress = [self, localPath, rows](qint64 present, qint64 total) {
        self->setState(RestoreCoordinatorState::downloading({localPath, present, total}));
        rows->noteOffset(localPath, present);
    };
    // A header pair without any validator is not noted, so it cannot blank out what the row
    // already has.
    const DownloadAPI::HeadersCallback onHeaders = [localPath, rows](std::optional<QString> etag,
                                                                     std::optional<QString> lastModified) {
        if (etag || lastModified)
            rows->noteValidators(localPath, std::move(etag), std::move(lastModified));
    };
    // If-Range takes a single validator. The ETag goes first as the more exact one; a date counts
    // whole seconds and can miss a quick change.
    const std::optional<QString> ifRange = plan.etag ? plan.etag : plan.lastModified;
    const QString id = plan.serverFileId;
    const qint64 offset = plan.offset;
    const CancellationToken cancel = plan.cancel;
    const DownloadAPI::StreamOptions options{progress, ifRange, onHeaders};
    const DownloadAPI::StreamResult streamed = co_await api_.downloadStream(id, offset, file, options, cancel);

    closeWholeWorkFile(plan, *file);
    co_return streamed;
}

// Ends each failed transfer and always throws. A cancel keeps the work file and the row so that
// the next attempt can resume; a rejected archive loses its row; a refused range loses both.
QCoro::Task<void> RestoreCoordinator::failTransfer(Plan plan, std::exception_ptr failure) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    bool cancelled = false;
    std::optional<QString> refusedRangeBody;
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (const DownloadError& error) {
        // Status 416 says that the server has no bytes at the requested offset.
        if (error.kind() == DownloadError::Kind::server && error.statusCode() == 416)
            refusedRangeBody = error.text();
    } catch (...) {
    }
    if (cancelled) {
        setState(RestoreCoordinatorState::cancelled(plan.localPath));
        throw CancelledError();
    }
    co_await forgetRejectedArchive(failure, plan.localPath);
    if (refusedRangeBody) {
        // The same offset would be refused again each time, so the partial and its row are removed
        // and the next attempt begins at zero.
        plan.folder.removeFileQuietly(plan.workLeaf);
        co_await deleteRowQuietly(plan.localPath);
        setState(RestoreCoordinatorState::failed(
            plan.localPath, QStringLiteral("Range not satisfiable (%1). Will restart on next attempt.")
                                .arg(transfer_text::firstGraphemes(*refusedRangeBody, kRangeBodyPrefix))));
    }
    std::rethrow_exception(failure);
}

QCoro::Task<QString> RestoreCoordinator::finalizeDownload(Plan plan, QString site) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    if (plan.isBundle) {
        const QString unzip = options_.unzipProgram;
        // No value means that the file is no bundle archive at all, and it is then kept as a plain
        // file. An archive that is refused throws ArchiveRejected instead and never reaches the
        // move below.
        const std::optional<QString> bundle = co_await bundle_restore::finalizeBundle(
            plan.folder, plan.workLeaf, plan.target, plan.serverFileId, site, unzip, plan.cancel);
        if (bundle)
            co_return *bundle;
        log_.info(QStringLiteral("%1 is no archive of a bundle; restored as the file it is"), {plan.localPath});
    }
    // The last point at which a cancel counts: once the file has its final name, the restore is
    // carried through to its end.
    plan.cancel.throwIfCancelled();
    moveIntoPlace(plan, site);
    co_return plan.localPath;
}

void RestoreCoordinator::moveIntoPlace(const Plan& plan, const QString& site) {
    try {
        // The target was free when openTargetFolder looked, but the transfer may have taken long.
        // A file that appeared there meanwhile makes the rename fail and is not overwritten.
        plan.folder.renameNoReplace(plan.workLeaf, plan.folder, plan.leaf);
    } catch (const std::system_error& error) {
        reportMoveFailure(plan, site, error);
    }
}

// Gathers what the failed rename met, logs it and always throws, so callers need no return after
// it.
void RestoreCoordinator::reportMoveFailure(const Plan& plan, const QString& site, const std::system_error& error) {
    const OpenFolder& folder = plan.folder;
    // A refused rename changed nothing: what the log tells is what the rename met.
    const bool partialExists = folder.holds(plan.workLeaf);
    // -1 stands for no regular file, which keeps it apart from an empty work file of size 0.
    const qint64 partialSize = restore_files::regularFileSize(folder, plan.workLeaf).value_or(-1);
    struct stat parentInfo {};
    // The empty path with AT_EMPTY_PATH asks about the open descriptor itself, so the inode is
    // that of the folder the restore really worked in, even if its path now leads elsewhere.
    const bool parentExists = ::fstatat(folder.descriptor(), "", &parentInfo, AT_EMPTY_PATH) == 0;
    const qint64 parentInode = parentExists ? qint64(parentInfo.st_ino) : -1;
    const bool destExists = folder.holds(plan.leaf);
    const QString& parent = folder.path();
    log_.error(QStringLiteral("Move failed at site=%1 serverFileId=%2\n  partialPath=%3\n  partialExists=%4 "
                              "partialSize=%5\n  parentPath=%6 parentDepth=%7\n  parentExists=%8 parentInode=%9\n"
                              "  destExists=%10\n  threadId=%11\n  error=%12"),
               {log::pub(site), log::pub(plan.serverFileId), plan.workPath, log::pub(partialExists),
                log::pub(partialSize), parent, log::pub(restore_files::componentCount(parent)), log::pub(parentExists),
                log::pub(parentInode), log::pub(destExists),
                log::pub(QString::number(quintptr(QThread::currentThreadId()))), log::pub(description(error))});
    throw DownloadError::localFileError(
        QStringLiteral("Could not move the download into place at %1: %2").arg(plan.localPath, description(error)));
}

}  // namespace quillborn
