// DownloadAPI::downloadStream: a GET from an offset, written to the caller's
// file in 64 KiB blocks.
//
// The HTTP session hands the body over in pieces through a synchronous callback.
// Pieces collect in `pending`; a drain coroutine writes every full block (after
// the throttle lets it through) and reports progress. Written blocks are skipped
// by `written` and cut off the front of `pending` once per drain pass, not per
// block: a piece of several MiB would otherwise be moved once per 64 KiB.
// Without a limit the drain never suspends, so blocks are written as the
// bytes arrive. Where the session has a transfer thread the body is written
// there, limit or not, and the progress values are handed back to the
// session's thread; under a limit the transfer thread holds a piece back
// (the transfer pauses, so the network is paced too) until the throttle, on
// the session's thread, has let enough bytes through. A failure found inside
// a callback (bad Content-Range, a failed write) is recorded and ends the
// exchange, through the attempt's own cancellation source on the session's
// thread or by refusing the piece on the transfer thread.

#include "api/download_api.h"
#include "api/download_request.h"
#include "api/file_writes.h"
#include "api/transfer_text.h"

#include <atomic>
#include <mutex>

namespace quillborn {

namespace {

constexpr qint64 kErrorBodyCap = 1024 * 1024;

struct StreamAttempt {
    explicit StreamAttempt(const CancellationToken& caller) : abort(CancellationSource::linkedTo(caller)) {}

    CancellationSource abort;
    int status = 0;
    bool accepted = false;
    qint64 base = 0;
    qint64 expected = -1;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
    std::optional<DownloadError> failure;  // found in a callback
    std::exception_ptr drainError;         // a write or throttle failure
    QByteArray errorBody;
    QByteArray pending;
    qint64 written = 0;  // bytes at the front of `pending` already in the file
    qint64 streamed = 0;
    bool draining = false;
    std::optional<QCoro::Task<void>> drain;
    // Progress found on the transfer thread, waiting for the session's thread.
    std::mutex progressMutex;  // guards progressQueue
    QList<qint64> progressQueue;
    // Set once the transfer thread takes the body: the throttle was asked
    // before its bytes were taken.
    std::atomic<bool> paidOnTransferThread{false};
    // Bytes the throttle let through for the transfer thread, not yet taken.
    std::atomic<qint64> credit{0};
    // The session thread's wait on the throttle for a held piece.
    bool granting = false;
    std::optional<QCoro::Task<void>> grant;

    void fail(DownloadError error) {
        if (!failure && !drainError)
            failure = std::move(error);
        abort.cancel();
    }
};

struct StreamTarget {
    std::shared_ptr<QFile> file;
    std::shared_ptr<BandwidthThrottle> throttle;
    DownloadAPI::Progress progress;
};

// Writes full blocks (and, when `final`, the rest) from attempt->pending.
QCoro::Task<void> drainBlocks(std::shared_ptr<StreamAttempt> attempt, StreamTarget target, bool final) {
    const auto compact = [&attempt] {
        attempt->pending.remove(0, attempt->written);
        attempt->written = 0;
    };
    try {
        for (;;) {
            const qint64 available = attempt->pending.size() - attempt->written;
            if (available == 0 || (!final && available < DownloadAPI::streamBlockSize))
                break;
            const qint64 length = std::min(available, DownloadAPI::streamBlockSize);
            if (target.throttle && target.throttle->isLimited() && !attempt->paidOnTransferThread) {
                // Pieces keep arriving while the throttle holds us; drop what is written first.
                compact();
                const CancellationToken token = attempt->abort.token();
                co_await target.throttle->consume(length, token);
            }
            writeAll(*target.file, attempt->pending.constData() + attempt->written, length);
            attempt->written += length;
            attempt->streamed += length;
            if (target.progress)
                target.progress(attempt->base + attempt->streamed, attempt->expected);
        }
        compact();
    } catch (...) {
        if (!attempt->drainError && !attempt->failure)
            attempt->drainError = std::current_exception();
        attempt->abort.cancel();
    }
    attempt->draining = false;
}

// Without a throttle nothing waits, so whole blocks go to the file straight from
// the received piece; only a block's worth of tail is copied into `pending`.
// Calls `written` with the bytes present after each block. Throws when a write fails.
template <class Written>
void writeWholeBlocks(StreamAttempt& attempt, QFile& file, QByteArrayView piece, const Written& written) {
    constexpr qint64 block = DownloadAPI::streamBlockSize;
    const auto writeBlock = [&](const char* data) {
        writeAll(file, data, block);
        attempt.streamed += block;
        written(attempt.base + attempt.streamed);
    };
    qsizetype at = 0;
    if (const qint64 held = attempt.pending.size() - attempt.written; held > 0) {
        at = qsizetype(std::min<qint64>(block - held, piece.size()));
        attempt.pending.append(piece.data(), at);
        if (attempt.pending.size() - attempt.written < block)
            return;
        writeBlock(attempt.pending.constData() + attempt.written);
        attempt.pending.clear();
        attempt.written = 0;
    }
    for (; piece.size() - at >= block; at += block)
        writeBlock(piece.data() + at);
    attempt.pending.append(piece.data() + at, piece.size() - at);
}

void writeDirect(const std::shared_ptr<StreamAttempt>& attempt, const StreamTarget& target, QByteArrayView piece) {
    try {
        writeWholeBlocks(*attempt, *target.file, piece, [&](qint64 present) {
            if (target.progress)
                target.progress(present, attempt->expected);
        });
    } catch (...) {
        if (!attempt->drainError && !attempt->failure)
            attempt->drainError = std::current_exception();
        attempt->abort.cancel();
    }
}

void collectErrorBody(StreamAttempt& attempt, QByteArrayView chunk) {
    if (attempt.errorBody.size() < kErrorBodyCap)
        attempt.errorBody.append(
            chunk.first(std::min<qsizetype>(chunk.size(), kErrorBodyCap - attempt.errorBody.size())));
}

// Session's thread: waits until the throttle lets `missing` more bytes
// through for the held piece, at most a quarter second's worth per round
// (each round hands the piece over again, which the exchange's idle limit
// counts as movement), then lets the transfer thread try the piece again.
QCoro::Task<void> grantCredit(std::shared_ptr<StreamAttempt> attempt, std::shared_ptr<BandwidthThrottle> throttle,
                              qint64 missing, std::function<void()> resume) {
    const qint64 round = std::min(missing, std::max<qint64>(throttle->bytesPerSecond() / 4, 1));
    try {
        const CancellationToken token = attempt->abort.token();
        co_await throttle->consume(round, token);
        attempt->credit += round;
        resume();
    } catch (const std::exception&) {
        // Cancelled: the exchange ends through the same token.
    }
    attempt->granting = false;
}

// On the session's transfer thread: the same blocks as writeDirect, with the
// progress values queued for the session's thread, one hand-over in flight at
// a time. The head was judged (on the session's thread) before the first piece.
SinkAnswer writeOnTransferThread(const std::shared_ptr<StreamAttempt>& attempt, const StreamTarget& target,
                                 QByteArrayView piece, const TransferSink& sink) {
    if (attempt->failure || attempt->drainError)
        return SinkAnswer::refused;
    if (!attempt->accepted) {
        collectErrorBody(*attempt, piece);
        return SinkAnswer::taken;
    }
    attempt->paidOnTransferThread = true;
    if (target.throttle && target.throttle->isLimited()) {
        const qint64 missing = piece.size() - attempt->credit;
        if (missing > 0) {
            sink.post([attempt, throttle = target.throttle, missing, resume = sink.hold()] {
                attempt->granting = true;
                attempt->grant.emplace(grantCredit(attempt, throttle, missing, resume));
            });
            return SinkAnswer::held;
        }
        attempt->credit -= piece.size();
    }
    const auto queueProgress = [&](qint64 present) {
        if (!target.progress)
            return;
        bool first = false;
        {
            const std::lock_guard lock(attempt->progressMutex);
            first = attempt->progressQueue.isEmpty();
            attempt->progressQueue.append(present);
        }
        if (first)
            sink.post([attempt, progress = target.progress] {
                QList<qint64> values;
                {
                    const std::lock_guard lock(attempt->progressMutex);
                    values.swap(attempt->progressQueue);
                }
                for (const qint64 present : values)
                    progress(present, attempt->expected);
            });
    };
    try {
        writeWholeBlocks(*attempt, *target.file, piece, queueProgress);
        return SinkAnswer::taken;
    } catch (...) {
        attempt->drainError = std::current_exception();
        return SinkAnswer::refused;
    }
}

void startDrain(const std::shared_ptr<StreamAttempt>& attempt, const StreamTarget& target) {
    if (attempt->draining || attempt->pending.size() - attempt->written < DownloadAPI::streamBlockSize)
        return;
    attempt->draining = true;
    attempt->drain.emplace(drainBlocks(attempt, target, false));
}

void judgeHead(const std::shared_ptr<StreamAttempt>& attempt, const HttpResponse& head, qint64 offset,
               const StreamTarget& target, const DownloadAPI::HeadersCallback& onResponseHeaders) {
    attempt->status = head.statusCode;
    if (head.statusCode == 206) {
        const std::optional<QByteArray> header = head.header("Content-Range");
        const auto range = header ? DownloadAPI::parseContentRange(*header) : std::nullopt;
        if (!range)
            return attempt->fail(DownloadError::server(206, QStringLiteral("Missing/invalid Content-Range")));
        if (range->start != offset)
            return attempt->fail(DownloadError::server(
                206,
                QStringLiteral("Content-Range start mismatch: requested %1, got %2").arg(offset).arg(range->start)));
        attempt->base = offset;
        attempt->expected = range->total;
    } else if (head.statusCode == 200) {
        attempt->base = 0;
        qint64 length = -1;
        const std::optional<QByteArray> header = head.header("Content-Length");
        if (!header || !transfer_text::parseStrictInt64(*header, length))
            length = -1;
        attempt->expected = length;
    } else {
        return;  // 401, 404 and errors are judged once the body is in
    }
    attempt->accepted = true;
    const auto text = [&](const QByteArray& name) -> std::optional<QString> {
        const std::optional<QByteArray> value = head.header(name);
        return value ? std::optional<QString>(QString::fromUtf8(*value)) : std::nullopt;
    };
    attempt->etag = text("ETag");
    attempt->lastModified = text("Last-Modified");
    if (onResponseHeaders)
        onResponseHeaders(attempt->etag, attempt->lastModified);
    if (head.statusCode == 200 && offset > 0) {
        // The server ignored the range or the validator changed: start over.
        if (!target.file->seek(0) || !target.file->resize(0))
            attempt->fail(DownloadError::localFileError(target.file->errorString()));
    }
}

// One try: a fresh attempt streams the reply into `target`; `current` names it
// for the judging after the transport's last try. Returns the reply's head.
QCoro::Task<HttpResponse> streamOnce(std::shared_ptr<std::shared_ptr<StreamAttempt>> current,
                                     std::shared_ptr<HttpSession> session, HttpRequest request, qint64 offset,
                                     StreamTarget target, DownloadAPI::HeadersCallback onResponseHeaders,
                                     CancellationToken cancel) {
    auto attempt = std::make_shared<StreamAttempt>(cancel);
    *current = attempt;
    HttpStreamHandlers handlers;
    handlers.onResponse = [attempt, offset, target, onResponseHeaders](const HttpResponse& head) {
        judgeHead(attempt, head, offset, target, onResponseHeaders);
    };
    handlers.onData = [attempt, target](QByteArrayView chunk) {
        if (attempt->failure || attempt->drainError)
            return;
        if (!attempt->accepted)
            return collectErrorBody(*attempt, chunk);
        if (!(target.throttle && target.throttle->isLimited()) && !attempt->draining)
            return writeDirect(attempt, target, chunk);
        attempt->pending.append(chunk.data(), chunk.size());
        startDrain(attempt, target);
    };
    // Used instead of onData where the session has a transfer thread: the
    // body then never passes through the session's thread.
    handlers.onDataOnTransferThread = [attempt, target](QByteArrayView chunk, const TransferSink& sink) {
        return writeOnTransferThread(attempt, target, chunk, sink);
    };

    std::exception_ptr sendError;
    try {
        const CancellationToken token = attempt->abort.token();
        co_await session->send(std::move(request), token, handlers);
    } catch (...) {
        sendError = std::current_exception();
    }
    if (attempt->drain && attempt->draining)
        co_await std::move(*attempt->drain);
    if (attempt->grant && attempt->granting) {
        // The exchange ended while a held piece waited for the throttle.
        attempt->abort.cancel();
        co_await std::move(*attempt->grant);
    }
    // A finished drain's or grant's frame holds the attempt: drop it, or the
    // two keep each other alive.
    attempt->drain.reset();
    attempt->grant.reset();
    if (attempt->failure)
        throw *attempt->failure;
    if (attempt->drainError)
        std::rethrow_exception(attempt->drainError);
    if (sendError) {
        try {
            std::rethrow_exception(sendError);
        } catch (const HttpError& error) {
            // After the reply was accepted the connection's own error passes unchanged.
            if (attempt->accepted)
                throw;
            if (error.kind() == HttpError::Kind::cancelled)
                throw CancelledError();
            throw DownloadError::transport(error.description());
        }
    }
    HttpResponse head;
    head.statusCode = attempt->status;
    co_return head;
}

}  // namespace

QCoro::Task<DownloadAPI::StreamResult> downloadStreamImpl(std::shared_ptr<AuthorizedTransport> transport,
                                                          std::shared_ptr<HttpSession> session,
                                                          std::shared_ptr<BandwidthThrottle> throttle, QString fileId,
                                                          qint64 offset, std::shared_ptr<QFile> destination,
                                                          DownloadAPI::StreamOptions options,
                                                          CancellationToken cancel) {
    cancel.throwIfCancelled();
    const StreamTarget target{destination, throttle, options.progress};
    const AuthorizedTransport::BuildRequest build = [fileId, offset,
                                                     ifRange = options.ifRange](const QuillbornSession& account) {
        HttpRequest request = downloadRequest(account, fileId, "GET");
        if (offset > 0) {
            request.headers.append(HttpHeader{"Range", "bytes=" + QByteArray::number(offset) + '-'});
            if (ifRange)
                request.headers.append(HttpHeader{"If-Range", ifRange->toUtf8()});
        }
        return request;
    };
    auto current = std::make_shared<std::shared_ptr<StreamAttempt>>();
    const AuthorizedTransport::Exchange exchange =
        [current, session, offset, target, onResponseHeaders = options.onResponseHeaders, cancel](HttpRequest request) {
            return streamOnce(current, session, std::move(request), offset, target, onResponseHeaders, cancel);
        };
    co_await sendDownloadRequest(transport, build, exchange, cancel);
    const std::shared_ptr<StreamAttempt> attempt = *current;

    if (attempt->status == 401)
        throw DownloadError::unauthorized();
    if (attempt->status == 404)
        throw DownloadError::fileGone();
    if (!attempt->accepted)
        throw DownloadError::server(attempt->status,
                                    transfer_text::bodyText(attempt->errorBody, QStringLiteral("<binary>")));

    co_await drainBlocks(attempt, target, true);
    if (attempt->failure)
        throw *attempt->failure;
    if (attempt->drainError)
        std::rethrow_exception(attempt->drainError);

    const qint64 present = attempt->base + attempt->streamed;
    if (attempt->expected > 0 && present != attempt->expected)
        throw DownloadError::server(
            attempt->status,
            QStringLiteral("Truncated body: expected %1 bytes total, got %2 (baseOffset=%3, streamed=%4)")
                .arg(attempt->expected)
                .arg(present)
                .arg(attempt->base)
                .arg(attempt->streamed));
    co_return DownloadAPI::StreamResult{attempt->streamed, attempt->etag, attempt->lastModified, attempt->expected};
}

QCoro::Task<DownloadAPI::StreamResult> DownloadAPI::downloadStream(QString fileId, qint64 offset,
                                                                   std::shared_ptr<QFile> destination,
                                                                   StreamOptions options,
                                                                   CancellationToken cancel) const {
    return downloadStreamImpl(transport_, urlSession_, downloadThrottle, std::move(fileId), offset,
                              std::move(destination), std::move(options), std::move(cancel));
}

}  // namespace quillborn
