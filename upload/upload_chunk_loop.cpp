// UploadCoordinator's chunk loop: sends the file from the session's start
// offset to its end, one chunk of at most 8 MiB per iteration, and records
// offset and hash state in the resume row after every acknowledged chunk, so
// an interruption loses at most the chunk in flight.
//
// While a chunk is in flight a worker hashes it on a copy of the digest; the
// copy is taken only when the server acknowledged the whole chunk, so the
// recorded state still covers exactly the acknowledged bytes.

#include "upload/upload_coordinator.h"

#include "api/retry_policy.h"
#include "core/on_worker.h"
#include "files/chunk_reader.h"
#include "persistence/resume_db.h"
#include "upload/resumable_sha256.h"

#include <chrono>

namespace quillborn {

namespace {

using namespace std::chrono_literals;

// Sleep granularity while paused: long pauses wake every second to notice a
// changed pause date; the tail ends in one short sleep.
constexpr auto kPauseStep = 1s;
constexpr auto kPauseTail = 50ms;

bool isRetryable(const UploadError& error)
{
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

} // namespace

QCoro::Task<qint64> UploadCoordinator::sendChunk(QUrl chunkURL, qint64 offset, QByteArray bytes, qint64 fileSize,
                                                 CancellationToken cancel)
{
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

QCoro::Task<void> UploadCoordinator::waitWhilePaused(CancellationToken cancel)
{
    for (;;) {
        cancel.throwIfCancelled();
        if (!pausedUntil_)
            co_return;
        const qint64 remainingMs = clock_.now().msecsTo(*pausedUntil_);
        if (remainingMs <= 0)
            co_return;
        const auto remaining = std::chrono::milliseconds(remainingMs);
        const std::chrono::nanoseconds sleep = remaining <= kPauseTail ? std::chrono::nanoseconds(kPauseTail)
                                                                       : std::min<std::chrono::nanoseconds>(remaining, kPauseStep);
        co_await clock_.sleep(sleep, cancel);
    }
}

QCoro::Task<void> UploadCoordinator::endSessionAndRow(QUrl chunkURL, QString filePath)
{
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

QCoro::Task<std::optional<UploadEvidence>> UploadCoordinator::chunkLoop(Transfer transfer, SessionStart start)
{
    std::optional<ResumableSHA256> digest;
    if (!transfer.isBundle && start.row.digestState) {
        digest = ResumableSHA256::fromState(*start.row.digestState);
        if (digest && digest->byteCount() != quint64(start.offset))
            digest.reset();
    }
    auto evidence = [&]() -> std::optional<UploadEvidence> {
        if (!digest || digest->byteCount() != quint64(transfer.fileSize))
            return std::nullopt;
        return UploadEvidence{digest->finalize(), transfer.fileSize, transfer.modified};
    };

    const QString& filePath = transfer.filePath;
    const CancellationToken cancel = transfer.cancel;
    qint64 offset = start.offset;
    setState(UploadState::uploading({filePath, offset, transfer.fileSize}));
    if (offset >= transfer.fileSize) {
        co_await persistence_->deleteUpload(filePath);
        co_return evidence();
    }

    auto openFile = [fileSystem = fileSystem_, path = transfer.sendPath](const std::atomic<bool>&) {
        FileResult<std::shared_ptr<FileHandle>> opened = fileSystem->open(path, true);
        if (!opened.ok())
            throw LocalFileError::failed(path, QStringLiteral("Could not open file for reading: ") + path,
                                         opened.errorNumber);
        return std::move(*opened.value);
    };
    const std::shared_ptr<FileHandle> file = co_await onWorker(workers_, std::move(openFile), cancel);
    const QUrl url = UploadAPI::chunkURL(start.uploadId, api_.currentAPIURL());
    int withoutProgress = 0;

    while (offset < transfer.fileSize) {
        cancel.throwIfCancelled();
        co_await waitWhilePaused(cancel);

        // Re-stat and read in one trip to a worker; nothing is read from a
        // file that changed since the session began.
        auto readNext = [fileSystem = fileSystem_, file, transfer, row = start.row,
                         offset](const std::atomic<bool>&) -> std::optional<QByteArray> {
            const FileStat now = currentStat(*fileSystem, transfer);
            if (now.size != row.fileSize || FileMetadata::formatModified(now.modificationDate) != row.fileModified)
                return std::nullopt;
            return readChunk(*file, transfer.sendPath, offset, transfer.fileSize, chunkSize);
        };
        std::optional<QByteArray> read = co_await onWorker(workers_, std::move(readNext), cancel);
        if (!read) {
            co_await endSessionAndRow(url, filePath);
            throw UploadError::fileWasModified();
        }
        const QByteArray chunk = std::move(*read);
        const qint64 length = chunk.size();

        if (const std::shared_ptr<BandwidthThrottle> throttle = throttle_) {
            for (qint64 consumed = 0; consumed < length;) {
                const qint64 slice = std::min(length - consumed, throttleSlice);
                co_await throttle->consume(slice, cancel);
                consumed += slice;
                setState(UploadState::uploading({filePath, offset + consumed, transfer.fileSize}));
            }
        }

        std::optional<QCoro::Task<ResumableSHA256>> hashedAhead;
        if (digest) {
            // Owns copies of the digest and chunk: safe to abandon when the loop throws.
            auto hashChunk = [ahead = *digest, chunk](const std::atomic<bool>&) mutable {
                ahead.update(chunk.constData(), std::size_t(chunk.size()));
                return ahead;
            };
            const CancellationToken runsToTheEnd = CancellationToken::none();
            hashedAhead.emplace(onWorker(workers_, std::move(hashChunk), runsToTheEnd));
        }
        const qint64 acknowledged = co_await sendChunk(url, offset, chunk, transfer.fileSize, cancel);
        const qint64 progress = acknowledged - offset;
        if (progress < 0 || progress > length || acknowledged > transfer.fileSize) {
            co_await endSessionAndRow(url, filePath);
            throw UploadError::protocolViolation(QStringLiteral("server acknowledged offset %1 after PUT of bytes %2..<%3 of %4")
                                                     .arg(acknowledged)
                                                     .arg(offset)
                                                     .arg(offset + length)
                                                     .arg(transfer.fileSize));
        }
        if (progress == 0) {
            if (++withoutProgress >= maxAcknowledgementsWithoutProgress) {
                co_await endSessionAndRow(url, filePath);
                throw UploadError::protocolViolation(QStringLiteral("server acknowledged no progress at offset %1 %2 times")
                                                         .arg(offset)
                                                         .arg(maxAcknowledgementsWithoutProgress));
            }
        } else {
            withoutProgress = 0;
        }

        // Empty when no hash runs. Kept in a named variable: a temporary built
        // inside the co_await expression is destroyed twice by GCC 12.
        std::optional<QByteArray> recorded = QByteArray();
        if (digest) {
            if (progress == length) {
                QCoro::Task<ResumableSHA256> hashed = std::move(*hashedAhead);
                digest = co_await std::move(hashed);
            } else {
                digest->update(chunk.constData(), std::size_t(progress));
            }
            recorded = digest->exportState();
        }
        co_await persistence_->updateOffset(filePath, acknowledged, recorded);
        offset = acknowledged;
        setState(UploadState::uploading({filePath, offset, transfer.fileSize}));
    }

    co_await persistence_->deleteUpload(filePath);
    co_return evidence();
}

} // namespace quillborn
