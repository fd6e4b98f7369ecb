// UploadCoordinator's chunk loop: sends the file from the session's start
// offset to its end, one chunk of at most 8 MiB per iteration, and records
// offset and hash state in the resume row after every acknowledged chunk, so
// an interruption loses at most the chunk in flight.
//
// While a chunk is in flight a worker reads and hashes the next one on a copy
// of the digest; the copy is taken only when the server acknowledged the whole
// chunk, so the recorded state still covers exactly the acknowledged bytes.

#include "api/retry_policy.h"
#include "core/on_worker.h"
#include "files/chunk_reader.h"
#include "persistence/resume_db.h"
#include "upload/resumable_sha256.h"
#include "upload/upload_coordinator.h"

#include <chrono>

namespace quillborn {

namespace {

using namespace std::chrono_literals;

// Sleep granularity while paused: long pauses wake every second to notice a
// changed pause date; the tail ends in one short sleep.
constexpr auto kPauseStep = 1s;
constexpr auto kPauseTail = 50ms;

bool isRetryable(const UploadError& error) {
    switch (error.kind()) {
    case UploadError::Kind::transport:
    case UploadError::Kind::missingRangeHeader:
        return true;
    case UploadError::Kind::server:
        return error.statusCode() == 429 || (error.statusCode() >= 500 && error.statusCode() <= 599);
    default:
        return false;
    }
}

}  // namespace

// A chunk as read by a worker, with the digest after it when one runs.
struct UploadCoordinator::PreparedChunk {
    std::optional<QByteArray> chunk;  // nullopt: the file changed since the session began
    std::optional<ResumableSHA256> hashed;
};

QCoro::Task<qint64> UploadCoordinator::sendChunk(QUrl chunkURL, qint64 offset, QByteArray bytes, qint64 fileSize,
                                                 CancellationToken cancel) {
    for (int attempt = 0;; ++attempt) {
        std::chrono::seconds wait{0};
        try {
            co_return co_await api_.putChunk(chunkURL, offset, bytes, fileSize, cancel);
        } catch (const UploadError& error) {
            if (!isRetryable(error) || !retry_policies::kUploadChunk.allowsRetryAfter(attempt))
                throw;
            const bool throttled = error.kind() == UploadError::Kind::server && error.statusCode() == 429;
            wait = (throttled ? retry_policies::kThrottledUpload : retry_policies::kUploadChunk).waitAfter(attempt);
        }
        co_await clock_.sleep(wait, cancel);
    }
}

QCoro::Task<void> UploadCoordinator::waitWhilePaused(CancellationToken cancel) {
    for (;;) {
        cancel.throwIfCancelled();
        if (!pausedUntil_)
            co_return;
        const qint64 remainingMs = clock_.now().msecsTo(*pausedUntil_);
        if (remainingMs <= 0)
            co_return;
        const auto remaining = std::chrono::milliseconds(remainingMs);
        const std::chrono::nanoseconds sleep = remaining <= kPauseTail
                                                   ? std::chrono::nanoseconds(kPauseTail)
                                                   : std::min<std::chrono::nanoseconds>(remaining, kPauseStep);
        co_await clock_.sleep(sleep, cancel);
    }
}

QCoro::Task<void> UploadCoordinator::endSessionAndRow(QUrl chunkURL, QString filePath) {
    try {
        // Teardown runs even when the upload was cancelled.
        const CancellationToken noCancel = CancellationToken::none();
        co_await api_.cancel(chunkURL, noCancel);
    } catch (const std::exception&) {
    }
    try {
        co_await persistence_->deleteUpload(filePath);
    } catch (const std::exception&) {
    }
}

std::optional<ResumableSHA256> UploadCoordinator::resumedDigest(const Transfer& transfer, const SessionStart& start) {
    std::optional<ResumableSHA256> digest;
    if (!transfer.isBundle && start.row.digestState) {
        digest = ResumableSHA256::fromState(*start.row.digestState);
        if (digest && digest->byteCount() != quint64(start.offset))
            digest.reset();
    }
    return digest;
}

std::optional<UploadEvidence> UploadCoordinator::evidenceOf(const std::optional<ResumableSHA256>& digest,
                                                            const Transfer& transfer) {
    if (!digest || digest->byteCount() != quint64(transfer.fileSize))
        return std::nullopt;
    return UploadEvidence{digest->finalize(), transfer.fileSize, transfer.modified};
}

std::optional<QByteArray> UploadCoordinator::advanceDigest(std::optional<ResumableSHA256>& digest,
                                                           std::optional<ResumableSHA256>& hashed,
                                                           const QByteArray& chunk, qint64 progress) {
    if (!digest) {
        return QByteArray();
    }
    if (progress == chunk.size()) {
        digest = std::move(hashed);
    } else {
        digest->update(chunk.constData(), std::size_t(progress));
    }
    return digest->exportState();
}

QCoro::Task<UploadCoordinator::PreparedChunk> UploadCoordinator::readyChunk(PreparedChunk chunk) {
    co_return chunk;
}

QCoro::Task<std::shared_ptr<FileHandle>> UploadCoordinator::openForReading(const QString& path,
                                                                           const CancellationToken& cancel) {
    auto openFile = [fileSystem = fileSystem_, path](const std::atomic<bool>&) {
        FileResult<std::shared_ptr<FileHandle>> opened = fileSystem->open(path, true);
        if (!opened.ok())
            throw LocalFileError::failed(path, QStringLiteral("Could not open file for reading: ") + path,
                                         opened.errorNumber);
        return std::move(*opened.value);
    };
    return onWorker(workers_, std::move(openFile), cancel);
}

// One worker trip re-stats the file, reads a chunk and hashes it on a copy of
// the digest; nothing is read from a file that changed since the session
// began. The trip owns everything it touches: the loop may drop it when it
// throws or the server acknowledged less than the whole chunk.
QCoro::Task<UploadCoordinator::PreparedChunk> UploadCoordinator::prepareChunk(
    const std::shared_ptr<FileHandle>& file, const Transfer& transfer, const ResumableUpload& row, qint64 at,
    std::optional<ResumableSHA256> from, const CancellationToken& token, QByteArray spare) {
    auto work = [fileSystem = fileSystem_, file, transfer, row, at, from = std::move(from),
                 spare = std::move(spare)](const std::atomic<bool>&) mutable -> PreparedChunk {
        if (!fileIsUnchanged(*fileSystem, transfer, row))
            return {};
        QByteArray bytes = readChunk(*file, transfer.sendPath, at, transfer.fileSize, chunkSize, std::move(spare));
        if (from)
            from->update(bytes.constData(), std::size_t(bytes.size()));
        return PreparedChunk{std::move(bytes), std::move(from)};
    };
    return onWorker(workers_, std::move(work), token);
}

// A chunk read ahead was checked before the previous one was sent: look
// again, so a change meanwhile is never sent. A changed file ends the session.
QCoro::Task<void> UploadCoordinator::requireUnchanged(bool prepared, bool readAhead, Transfer transfer,
                                                      ResumableUpload row, QUrl chunkURL) {
    bool unchanged = prepared;
    if (unchanged && readAhead) {
        auto check = [fileSystem = fileSystem_, transfer, row](const std::atomic<bool>&) {
            return fileIsUnchanged(*fileSystem, transfer, row);
        };
        unchanged = co_await onWorker(workers_, std::move(check), transfer.cancel);
    }
    if (!unchanged) {
        co_await endSessionAndRow(chunkURL, transfer.filePath);
        throw UploadError::fileWasModified();
    }
}

QCoro::Task<void> UploadCoordinator::throttleChunk(QString filePath, qint64 offset, qint64 length, qint64 fileSize,
                                                   CancellationToken cancel) {
    const std::shared_ptr<BandwidthThrottle> throttle = throttle_;
    if (!throttle) {
        co_return;
    }
    for (qint64 consumed = 0; consumed < length;) {
        const qint64 slice = std::min(length - consumed, throttleSlice);
        co_await throttle->consume(slice, cancel);
        consumed += slice;
        setState(UploadState::uploading({filePath, offset + consumed, fileSize}));
    }
}

// The server must acknowledge an offset within what was sent, and not stay
// put more than maxAcknowledgementsWithoutProgress times in a row; otherwise
// the session ends.
QCoro::Task<void> UploadCoordinator::requireProgress(QUrl chunkURL, QString filePath, qint64 offset, qint64 length,
                                                     qint64 acknowledged, qint64 fileSize, int& withoutProgress) {
    const qint64 progress = acknowledged - offset;
    if (progress < 0 || progress > length || acknowledged > fileSize) {
        co_await endSessionAndRow(chunkURL, filePath);
        throw UploadError::protocolViolation(
            QStringLiteral("server acknowledged offset %1 after PUT of bytes %2..<%3 of %4")
                .arg(acknowledged)
                .arg(offset)
                .arg(offset + length)
                .arg(fileSize));
    }
    if (progress > 0) {
        withoutProgress = 0;
    } else if (++withoutProgress >= maxAcknowledgementsWithoutProgress) {
        co_await endSessionAndRow(chunkURL, filePath);
        throw UploadError::protocolViolation(QStringLiteral("server acknowledged no progress at offset %1 %2 times")
                                                 .arg(offset)
                                                 .arg(maxAcknowledgementsWithoutProgress));
    }
}

QCoro::Task<std::optional<UploadEvidence>> UploadCoordinator::chunkLoop(Transfer transfer, SessionStart start) {
    std::optional<ResumableSHA256> digest = resumedDigest(transfer, start);
    const QString& filePath = transfer.filePath;
    const CancellationToken cancel = transfer.cancel;
    qint64 offset = start.offset;
    setState(UploadState::uploading({filePath, offset, transfer.fileSize}));
    if (offset >= transfer.fileSize) {
        if (!leavesFinishedRow_)
            co_await persistence_->deleteUpload(filePath);
        co_return evidenceOf(digest, transfer);
    }
    std::shared_ptr<FileHandle> file = transfer.file;
    if (!file)
        file = co_await openForReading(transfer.sendPath, cancel);
    const QUrl url = UploadAPI::chunkURL(start.uploadId, api_.currentAPIURL());
    int withoutProgress = 0;

    // The trip for the next chunk starts as soon as this chunk is in hand, so
    // the hash (the slowest stage on a CPU without SHA extensions) runs while
    // the previous chunk is on the wire. A file of one chunk was read with
    // its stat.
    const bool readEarly = offset == 0 && transfer.content.has_value();
    PreparedChunk early{transfer.content, digest ? transfer.contentDigest : std::nullopt};
    QCoro::Task<PreparedChunk> next =
        readEarly ? readyChunk(std::move(early)) : prepareChunk(file, transfer, start.row, offset, digest, cancel);
    bool readAhead = false;
    // The chunk sent last: the read after next reuses its memory, so a large
    // file cycles through two buffers instead of a fresh one per chunk.
    QByteArray spare;
    while (offset < transfer.fileSize) {
        cancel.throwIfCancelled();
        co_await waitWhilePaused(cancel);

        PreparedChunk prepared = co_await std::move(next);
        co_await requireUnchanged(prepared.chunk.has_value(), readAhead, transfer, start.row, url);
        QByteArray chunk = std::move(*prepared.chunk);
        const qint64 length = chunk.size();
        if (offset + length < transfer.fileSize) {
            next = prepareChunk(file, transfer, start.row, offset + length, prepared.hashed, cancel, std::move(spare));
            readAhead = true;
        }
        co_await throttleChunk(filePath, offset, length, transfer.fileSize, cancel);

        const qint64 acknowledged = co_await sendChunk(url, offset, chunk, transfer.fileSize, cancel);
        co_await requireProgress(url, filePath, offset, length, acknowledged, transfer.fileSize, withoutProgress);
        const qint64 progress = acknowledged - offset;

        // Kept in a named variable: a temporary built inside the co_await
        // expression is destroyed twice by GCC 12.
        const std::optional<QByteArray> recorded = advanceDigest(digest, prepared.hashed, chunk, progress);
        if (progress != length && acknowledged < transfer.fileSize) {
            // The chunk read ahead starts at the wrong offset: read from the
            // acknowledged one instead (the trip under way runs out unheard).
            next = prepareChunk(file, transfer, start.row, acknowledged, digest, cancel);
            readAhead = false;
        }
        // The last chunk's offset is not worth a write: the row is removed
        // next, and a run that finds it still there learns from the server
        // that the session is complete.
        if (acknowledged < transfer.fileSize)
            co_await persistence_->updateOffset(filePath, acknowledged, recorded);
        offset = acknowledged;
        setState(UploadState::uploading({filePath, offset, transfer.fileSize}));
        spare = std::move(chunk);
    }

    if (!leavesFinishedRow_)
        co_await persistence_->deleteUpload(filePath);
    co_return evidenceOf(digest, transfer);
}

}  // namespace quillborn
