/*
 * Fetches a file's metadata with HEAD and its content with GET, whole or by byte range, and turns
 * each reply into a typed result or an exception. The public methods copy the DownloadAPI into
 * static coroutines, which build headers and handlers and pass them to one shared send step. That
 * step maps cancellation, transport failures, 401 and 404; the coroutine that called it then
 * judges the other statuses. The parsers at the end read Content-Range and Content-Disposition and
 * answer nullopt, not an exception, for text they cannot use.
 */
#include "api/download_api.h"

#include "api/download_request.h"
#include "api/transfer_text.h"

#include <chrono>

namespace quillborn {

namespace {

// The first limit concerns an exchange that stalls, the second its whole duration: 86'400 seconds
// is 24 hours, so a long download that keeps moving is not cut off after a minute.
constexpr std::chrono::seconds kRequestIdleTimeout{60};
constexpr std::chrono::seconds kResourceTimeout{86'400};
// downloadChunk reads whole replies into memory; the restore asks it only for
// small files (the translations sidecar is at most 16 MiB).
constexpr qint64 kChunkReplyCap = 64LL * 1024 * 1024;

// An absent header stays nullopt, distinct from one that is present but empty. Bytes that are not
// valid UTF-8 become replacement characters rather than an error.
std::optional<QString> headerText(const HttpResponse& response, const QByteArray& name) {
    const std::optional<QByteArray> value = response.header(name);
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(*value);
}

// A missing header and an unparsable one look the same to the caller. fetchMetadata rejects both,
// while wholeReply falls back to the size of the body.
std::optional<qint64> strictContentLength(const HttpResponse& response) {
    const std::optional<QByteArray> value = response.header("Content-Length");
    qint64 length = 0;
    if (!value || !transfer_text::parseStrictInt64(*value, length))
        return std::nullopt;
    return length;
}

// If the text is all blanks, the first loop moves begin up to end, the second does nothing and the
// result is empty. The result is a copy, so it does not depend on the viewed buffer.
QByteArray trimSpacesAndTabs(QByteArrayView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

// Callers count the pieces to check the shape of a header, and empty ones do not count: "/1000"
// split at '/' gives one piece, not two.
QList<QByteArray> splitDroppingEmpty(const QByteArray& text, char separator) {
    QList<QByteArray> pieces = text.split(separator);
    pieces.removeIf([](const QByteArray& piece) { return piece.isEmpty(); });
    return pieces;
}

// Strict percent-decoding to UTF-8 text; nullopt on a bad escape or bad UTF-8.
std::optional<QString> percentDecodeUtf8(const QString& text) {
    // Works on bytes, since an escape stands for one byte and not one character: "%C3%A4" must be
    // gathered as two bytes before it can be read as a single letter.
    const QByteArray raw = text.toUtf8();
    QByteArray out;
    out.reserve(raw.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 rejects it, while "%41" has size
        // 3 and passes.
        if (i + 2 >= raw.size())
            return std::nullopt;
        const int high = hex(raw[i + 1]), low = hex(raw[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "C3" this is 12 * 16 + 3 = 195.
        out += char(high * 16 + low);
        // Skips the two digits; the loop's own increment steps past the percent sign.
        i += 2;
    }
    // The null QString passed as the fallback marks a failed decoding, which is why null is tested
    // here together with a non-empty input.
    const QString decoded = transfer_text::bodyText(out, QString());
    if (decoded.isNull() && !out.isEmpty())
        return std::nullopt;
    // Empty input is a success, so it is returned as an empty string that is not null.
    return decoded.isNull() ? QString(QLatin1String("")) : decoded;
}

}  // namespace

// The coroutines take the DownloadAPI by value: a caller's copy may go away
// while a request is in flight.
struct DownloadApiCalls {
    // Sends through the transport, read into memory: 401 after the one
    // refresh -> unauthorized; 404 -> fileGone. Returns any other reply.
    static QCoro::Task<HttpResponse> sendBuffered(DownloadAPI api, QString fileId, QByteArray method,
                                                  QList<HttpHeader> extraHeaders, CancellationToken cancel,
                                                  HttpStreamHandlers handlers) {
        // A caller that has already cancelled gets the exception before any request is built.
        cancel.throwIfCancelled();
        // The request is built from whichever session is passed in, so its credentials are those
        // of that session. The captures are copies, which keeps the function independent of this
        // coroutine's parameters.
        AuthorizedTransport::BuildRequest build = [fileId, method, extraHeaders](const QuillbornSession& session) {
            HttpRequest request = downloadRequest(session, fileId, method);
            request.headers.append(extraHeaders);
            return request;
        };
        AuthorizedTransport::Exchange exchange = AuthorizedTransport::once(api.urlSession_, handlers, cancel);
        std::optional<HttpResponse> response;
        try {
            // Moved along: each copy of a function with captures is an allocation.
            response = co_await sendDownloadRequest(api.transport_, std::move(build), std::move(exchange), cancel);
        } catch (const HttpError& error) {
            // Cancellation gets its own exception type so that callers can tell it from a failed
            // download. The other kinds are merged into a transport error that keeps only the
            // description; exceptions that are not HttpError pass through unchanged.
            if (error.kind() == HttpError::Kind::cancelled)
                throw CancelledError();
            throw DownloadError::transport(error.description());
        }
        // The optional holds a value here, because both ways out of the catch block throw.
        if (response->statusCode == 401)
            throw DownloadError::unauthorized();
        if (response->statusCode == 404)
            throw DownloadError::fileGone();
        HttpResponse reply = std::move(*response);
        co_return reply;
    }

    static QCoro::Task<DownloadMetadata> fetchMetadata(DownloadAPI api, QString fileId, CancellationToken cancel) {
        const QByteArray method = "HEAD";
        const QList<HttpHeader> noHeaders;
        const HttpStreamHandlers noStreaming;
        const HttpResponse response = co_await sendBuffered(api, fileId, method, noHeaders, cancel, noStreaming);
        // A HEAD reply carries no body to quote, so a fixed marker takes the place of the server's
        // text.
        if (!response.isSuccess())
            throw DownloadError::server(response.statusCode, QStringLiteral("<HEAD>"));
        // The size is the one field that must be present; the ETag, the modification date and the
        // file name may be missing from the result.
        const std::optional<qint64> size = strictContentLength(response);
        if (!size)
            throw DownloadError::malformedHeadResponse(QStringLiteral("Missing or invalid Content-Length"));
        co_return DownloadMetadata{
            *size, headerText(response, "ETag"), headerText(response, "Last-Modified"),
            DownloadAPI::parseContentDispositionFilename(headerText(response, "Content-Disposition"))};
    }

    // A 200 reply as downloadChunk returns it.
    static DownloadAPI::ChunkResult wholeReply(const HttpResponse& response) {
        // Without a usable Content-Length the body's own size is the total: 7 bytes received give
        // a total of 7.
        const qint64 total = strictContentLength(response).value_or(response.body.size());
        return DownloadAPI::ChunkResult{
            response.body, 0, true, total, headerText(response, "ETag"), headerText(response, "Last-Modified")};
    }

    // Asks for the whole file when there is no offset, and maxLength then has no effect. The
    // result describes what the server sent, not what was asked: a server may answer a range
    // request with 200 and the entire file, so the caller must look at the returned start and
    // whole-file flag before placing the bytes.
    static QCoro::Task<DownloadAPI::ChunkResult> downloadChunk(DownloadAPI api, QString fileId,
                                                               std::optional<qint64> offset,
                                                               std::optional<qint64> maxLength,
                                                               CancellationToken cancel,
                                                               DownloadAPI::WholeReplyHandler onWholeReply) {
        QList<HttpHeader> headers;
        if (offset) {
            QByteArray range = "bytes=" + QByteArray::number(*offset) + '-';
            // Both ends of a byte range are inclusive, hence the minus one: offset 100 with
            // maxLength 50 gives "bytes=100-149". Without maxLength the range stays open,
            // "bytes=100-".
            if (maxLength)
                range += QByteArray::number(*offset + *maxLength - 1);
            headers.append(HttpHeader{"Range", range});
        }
        const QByteArray method = "GET";
        HttpStreamHandlers handlers;
        if (onWholeReply) {
            // Runs on the transfer thread, so onWholeReply must not touch state that belongs to
            // the session's thread. The status check keeps the body of an error reply from being
            // taken for the file's content.
            handlers.onCompleteOnTransferThread = [onWholeReply](const HttpResponse& reply) {
                if (reply.statusCode == 200)
                    onWholeReply(wholeReply(reply));
            };
        }
        HttpResponse response = co_await sendBuffered(api, fileId, method, headers, cancel, std::move(handlers));
        // A partial body is useless without its position, so a 206 whose Content-Range is missing
        // or unreadable is an error even though bytes arrived.
        if (response.statusCode == 206) {
            const std::optional<QByteArray> header = response.header("Content-Range");
            const auto range = header ? DownloadAPI::parseContentRange(*header) : std::nullopt;
            if (!range)
                throw DownloadError::server(206, QStringLiteral("Missing/invalid Content-Range"));
            // Only the body is moved out; the headers read further along in the same list are
            // still intact. The start comes from the server's header, not from the requested
            // offset.
            co_return DownloadAPI::ChunkResult{std::move(response.body),
                                               range->start,
                                               false,
                                               range->total,
                                               headerText(response, "ETag"),
                                               headerText(response, "Last-Modified")};
        }
        if (response.statusCode == 200) {
            DownloadAPI::ChunkResult whole = wholeReply(response);
            co_return whole;
        }
        // 401 and 404 were thrown in sendBuffered, so this covers the remaining statuses. The
        // second argument describes the body where it cannot be shown as text.
        throw DownloadError::server(
            response.statusCode,
            transfer_text::bodyText(response.body, transfer_text::binaryWithLength(response.body)));
    }
};

// Both members are shared, so the copy each call takes is cheap and keeps the transport and the
// session alive until that call ends.
DownloadAPI::DownloadAPI(std::shared_ptr<AuthorizedTransport> transport, std::shared_ptr<HttpSession> urlSession)
    : transport_(std::move(transport)), urlSession_(std::move(urlSession)) {}

// The transfer-thread backend is the one whose exchange calls onCompleteOnTransferThread, which
// downloadWholeWith relies on. A buffered reply that passes the 64 MiB cap is aborted instead of
// growing in memory.
std::shared_ptr<HttpSession> DownloadAPI::makeTransferSession(Clock& clock, QString extraCaCertificatesFile) {
    HttpSessionOptions options;
    options.extraCaCertificatesFile = std::move(extraCaCertificatesFile);
    options.backend = HttpBackend::transferThread;
    options.idleTimeout = kRequestIdleTimeout;
    options.exchangeTimeout = kResourceTimeout;
    options.redirects = RedirectPolicy::sameOrigin;
    options.maxReplyBytes = kChunkReplyCap;
    return std::make_shared<HttpSession>(options, clock);
}

QCoro::Task<DownloadMetadata> DownloadAPI::fetchMetadata(QString fileId, CancellationToken cancel) const {
    return DownloadApiCalls::fetchMetadata(*this, std::move(fileId), std::move(cancel));
}

QCoro::Task<DownloadAPI::ChunkResult> DownloadAPI::downloadChunk(QString fileId, std::optional<qint64> offset,
                                                                 std::optional<qint64> maxLength,
                                                                 CancellationToken cancel) const {
    // An empty handler makes downloadChunk leave its stream handlers unset, so the reply comes
    // back through the returned task alone.
    DownloadAPI::WholeReplyHandler noHandler;
    return DownloadApiCalls::downloadChunk(*this, std::move(fileId), offset, maxLength, std::move(cancel),
                                           std::move(noHandler));
}

// Passing no offset means no Range header is sent. The handler sees the reply on the transfer
// thread if its status is 200; failures reach the caller through the returned task.
QCoro::Task<DownloadAPI::ChunkResult> DownloadAPI::downloadWholeWith(QString fileId, WholeReplyHandler onWholeReply,
                                                                     CancellationToken cancel) const {
    return DownloadApiCalls::downloadChunk(*this, std::move(fileId), std::nullopt, std::nullopt, std::move(cancel),
                                           std::move(onWholeReply));
}

std::optional<DownloadAPI::ContentRange> DownloadAPI::parseContentRange(QByteArrayView header) {
    const QByteArray text = trimSpacesAndTabs(header);
    if (!text.startsWith("bytes "))
        return std::nullopt;
    // The offset 6 is the length of "bytes ", the prefix checked just before.
    const QList<QByteArray> halves = splitDroppingEmpty(text.mid(6), '/');
    if (halves.size() != 2)
        return std::nullopt;
    const QList<QByteArray> bounds = splitDroppingEmpty(halves[0], '-');
    if (bounds.size() != 2)
        return std::nullopt;
    ContentRange range;
    if (!transfer_text::parseStrictInt64(bounds[0], range.start)
        || !transfer_text::parseStrictInt64(bounds[1], range.end)
        || !transfer_text::parseStrictInt64(halves[1], range.total))
        return std::nullopt;
    return range;
}

// Prefers the extended "filename*=" form, which can carry any Unicode name, and falls back to
// plain "filename=" when the extended one is absent, in another charset or badly encoded. A header
// with both filename="a.txt" and filename*=UTF-8''b%20c.txt gives "b c.txt".
std::optional<QString> DownloadAPI::parseContentDispositionFilename(const std::optional<QString>& header) {
    if (!header)
        return std::nullopt;
    const QString& text = *header;
    const qsizetype extended = text.indexOf(QLatin1String("filename*="));
    if (extended >= 0) {
        const QString value = text.mid(extended + 10).section(QLatin1Char(';'), 0, 0);
        // charset'language'value: only the first two apostrophes separate; the
        // value itself may hold more ("UTF-8''a'b.txt" names "a'b.txt").
        const qsizetype charsetEnd = value.indexOf(QLatin1Char('\''));
        // In "UTF-8''x" the apostrophes are at 5 and 6, so the name starts at 7. Without a first
        // apostrophe the second search is skipped, as it would otherwise start from position 0.
        const qsizetype languageEnd = charsetEnd < 0 ? -1 : value.indexOf(QLatin1Char('\''), charsetEnd + 1);
        if (languageEnd >= 0 && value.left(charsetEnd).toLower() == QLatin1String("utf-8")) {
            // A failed decoding does not end the search: control falls through to the plain form
            // below.
            if (std::optional<QString> decoded = percentDecodeUtf8(value.mid(languageEnd + 1)))
                return decoded;
        }
    }
    // Searching "filename=" would also hit the tail of "filename*=" only if the
    // star were missing, so a plain search is exact here.
    const qsizetype plain = text.indexOf(QLatin1String("filename="));
    if (plain < 0)
        return std::nullopt;
    QString value = text.mid(plain + 9).section(QLatin1Char(';'), 0, 0);
    // The emptiness test must come first, since front() and back() may not be called on an empty
    // string.
    while (!value.isEmpty() && (value.front() == QLatin1Char(' ') || value.front() == QLatin1Char('\t')))
        value.remove(0, 1);
    while (!value.isEmpty() && (value.back() == QLatin1Char(' ') || value.back() == QLatin1Char('\t')))
        value.chop(1);
    // Quotes come off after the outer blanks, so blanks inside them stay part of the name. A lone
    // quote both starts and ends the value; the size test turns it into an empty name.
    if (value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.size() >= 2 ? value.mid(1, value.size() - 2) : QString();
    // An empty name, quoted or not, counts as no name at all.
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

}  // namespace quillborn
