/*
 * Uploads files to the service, either whole in one multipart request or in chunks on an upload
 * session. The public methods pass a copy of the client to coroutines that supply a build function
 * and interpret the reply; the transport runs that function anew, with the current session, for
 * each try. In a chunked upload, initialize yields an id, chunkURL turns it into an address, and
 * putChunk returns the offset to send next. After an interruption queryStatus recovers that
 * offset, or returns nothing if the upload must start over. Request failures surface as
 * UploadError and cancellation as CancelledError.
 */
#include "api/upload_api.h"

#include "api/retry_policy.h"
#include "api/transfer_headers.h"
#include "api/transfer_text.h"
#include "core/json.h"
#include "core/log.h"
#include "core/on_worker.h"

#include <QThreadPool>
#include <QUuid>
#include <chrono>
#include <limits>

namespace quillborn {

namespace {

// A function-local static is built on first use, so it does not depend on the order in which other
// files initialize their globals.
const log::Logger& apiLog() {
    static const log::Logger logger(log::kLibrarySubsystem, QStringLiteral("UploadAPI"));
    return logger;
}

// Per request: time allowed without data. Per exchange: one day, so a slow
// link can still finish an 8 MiB chunk.
constexpr std::chrono::seconds kRequestIdleTimeout{60};
// 24 × 3600 seconds. An 8 MiB chunk fits into it at about 97 bytes per second, so a stalled link
// is caught by the idle limit and not by this one.
constexpr std::chrono::seconds kResourceTimeout{86'400};

// A multipart body at least this large is built off the caller's thread.
constexpr qsizetype kBodyBuiltOnWorker = 1 << 20;

QString stripOneTrailingSlash(QString text) {
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

}  // namespace

// The coroutines take the UploadAPI by value: a caller's copy may go away
// while a request is in flight.
struct UploadApiCalls {
    using Build = std::function<HttpRequest(const QuillbornSession&)>;

    // Through the transport, on the upload session. A second 401 is returned
    // for the caller to map; cancellation stays cancellation.
    static QCoro::Task<HttpResponse> send(UploadAPI api, Build build, CancellationToken cancel) {
        // A call cancelled before it starts builds no request.
        cancel.throwIfCancelled();
        const HttpStreamHandlers noStreaming;
        const AuthorizedTransport::Exchange exchange = AuthorizedTransport::once(api.urlSession_, noStreaming, cancel);
        try {
            // The await has to happen inside the try block. Returning the task unawaited would let
            // its exceptions pass the handlers below.
            co_return co_await api.transport_->send(build, exchange, cancel);
        } catch (const RequestRefused& refused) {
            // Being signed out looks to the caller like a final 401. Other refusals, such as an
            // insecure API address, keep their description as the error text.
            if (refused.reason() == RequestRefused::Reason::signedOut)
                throw UploadError::unauthorized();
            throw UploadError::transport(refused.description());
        } catch (const HttpError& error) {
            // Kept apart from transport errors, so that a caller does not treat a deliberate
            // cancel as a network failure.
            if (error.kind() == HttpError::Kind::cancelled)
                throw CancelledError();
            throw UploadError::transport(error.description());
        }
    }

    // Classification of the open-session and multipart replies.
    static void checkStatus(const HttpResponse& response) {
        if (response.isSuccess())
            return;
        if (response.statusCode == 401)
            throw UploadError::unauthorized();
        if (response.statusCode == 507)
            throw UploadError::outOfRemoteSpace();
        // A 429 ends up here as well, as a server error with its status kept; initialize looks for
        // exactly that.
        throw UploadError::server(response.statusCode,
                                  transfer_text::bodyText(response.body, QStringLiteral("<binary>")));
    }

    // One attempt at opening a session. The JSON is made once and reused, while the address and
    // headers come from the session handed to each build.
    static QCoro::Task<QString> initializeOnce(UploadAPI api, FileMetadata metadata, CancellationToken cancel) {
        const QByteArray json = metadata.toJson();
        Build build = [json](const QuillbornSession& session) {
            HttpRequest request;
            request.method = "POST";
            request.url = QUrl(session.apiURL + QStringLiteral("/upload/resumable"));
            request.headers.append(HttpHeader{"Content-Type", "application/json"});
            request.headers.append(HttpHeader{"Accept", "application/json"});
            transfer_headers::addStandard(request, session);
            request.body = json;
            return request;
        };
        const HttpResponse response = co_await send(api, build, cancel);
        checkStatus(response);
        co_return UploadAPI::parseUploadId(response.body);
    }

    // Repeats only on 429; other failures leave at once. The attempt number starts at 0, so the
    // first failure asks the policy about attempt 0.
    static QCoro::Task<QString> initialize(UploadAPI api, FileMetadata metadata, CancellationToken cancel) {
        constexpr RetryPolicy throttling = retry_policies::kThrottledUpload;
        for (int attempt = 0;; ++attempt) {
            // Carries the failure out of the handler, because C++ does not allow co_await inside a
            // catch block and the wait has to come after it.
            std::optional<UploadError> throttled;
            try {
                co_return co_await initializeOnce(api, metadata, cancel);
            } catch (const UploadError& error) {
                if (error.kind() != UploadError::Kind::server || error.statusCode() != 429)
                    throw;
                throttled = UploadError::server(429, QStringLiteral("Too Many Requests"));
            }
            // Asked before sleeping, so the last failure is reported without a pointless wait.
            if (!throttling.allowsRetryAfter(attempt))
                throw *throttled;
            // Takes the cancellation token too, so a cancel need not wait for the pause to run
            // out.
            co_await api.clock_->sleep(throttling.waitAfter(attempt), cancel);
        }
    }

    // Runs on every build, against the session of that try. If a refresh brought a different API
    // address, the old upload URL is refused. Callers add the standard headers only after this
    // returns, so a rejected URL never gets them.
    static HttpRequest uploadUrlRequest(const QuillbornSession& session, const QUrl& chunkURL,
                                        const QByteArray& method) {
        UploadAPI::validateChunkURL(chunkURL, session.apiURL);
        HttpRequest request;
        request.method = method;
        request.url = chunkURL;
        return request;
    }

    static QCoro::Task<qint64> putChunk(UploadAPI api, QUrl chunkURL, qint64 offset, QByteArray bytes, qint64 fileSize,
                                        CancellationToken cancel) {
        const qint64 length = bytes.size();
        // Capturing by reference works because the parameters live in this coroutine's frame,
        // which stays suspended until send has finished with the function.
        Build build = [&](const QuillbornSession& session) {
            HttpRequest request = uploadUrlRequest(session, chunkURL, "PUT");
            // An empty chunk has no last byte: at offset 0 the range would read "0--1". The URL is
            // validated first, so a bad address is reported ahead of this.
            if (bytes.isEmpty())
                throw UploadError::localFileError(QStringLiteral("putChunk called with empty chunk"));
            request.headers.append(HttpHeader{"Content-Type", "application/octet-stream"});
            transfer_headers::addStandard(request, session);
            // Both ends are inclusive, hence the minus one: 3 bytes at offset 0 of a 3-byte file
            // give "bytes 0-2/3".
            request.headers.append(HttpHeader{"Content-Range", "bytes " + QByteArray::number(offset) + '-'
                                                                   + QByteArray::number(offset + length - 1) + '/'
                                                                   + QByteArray::number(fileSize)});
            request.body = bytes;
            return request;
        };
        const HttpResponse response = co_await send(api, build, cancel);
        const int status = response.statusCode;
        // If the reply has no usable Range, success is taken to mean that the whole chunk was
        // stored.
        if (status >= 200 && status <= 299)
            co_return UploadAPI::nextOffset(response, offset + length);
        if (status == 308) {
            // -1 can only mean the fallback, since a usable header gives at least 1. An incomplete
            // upload without a Range is an error, because guessing the offset could leave a hole
            // in the file.
            const qint64 next = UploadAPI::nextOffset(response, -1);
            if (next == -1)
                throw UploadError::missingRangeHeader();
            // May be less than the end of the chunk: if bytes 0 to 99 were sent and the reply says
            // "bytes=0-49", the caller goes on from 50.
            co_return next;
        }
        if (status == 401)
            throw UploadError::unauthorized();
        if (status == 507)
            throw UploadError::outOfRemoteSpace();
        throw UploadError::server(
            status, transfer_text::bodyText(response.body, transfer_text::binaryWithLength(response.body)));
    }

    // Asks how much of the file the server holds. An offset means carry on from there; an empty
    // result means the session is stale and the upload has to begin anew.
    static QCoro::Task<std::optional<qint64>> queryStatus(UploadAPI api, QUrl chunkURL, qint64 fileSize,
                                                          CancellationToken cancel) {
        Build build = [&](const QuillbornSession& session) {
            HttpRequest request = uploadUrlRequest(session, chunkURL, "PUT");
            transfer_headers::addStandard(request, session);
            request.headers.append(HttpHeader{"Content-Range", "bytes */" + QByteArray::number(fileSize)});
            request.headers.append(HttpHeader{"Content-Length", "0"});
            request.body = QByteArray();
            return request;
        };
        const HttpResponse response = co_await send(api, build, cancel);
        const int status = response.statusCode;
        const std::optional<QByteArray> range = response.header("Range");
        // The URL is logged as private because it contains the upload id.
        apiLog().debug(QStringLiteral("queryStatus %1 → status=%2, Range=%3"),
                       {log::priv(chunkURL.toString(QUrl::FullyEncoded)), log::pub(status),
                        log::priv(range ? QString::fromUtf8(*range) : QStringLiteral("<no Range>"))});
        // Only these three statuses report progress. Another 2xx, such as 201, falls through to
        // the server error at the end.
        if (status == 308 || status == 200 || status == 204) {
            // Unlike putChunk there is no chunk just sent from which to infer an offset, so the
            // session is given up.
            if (!range) {
                apiLog().error(QStringLiteral("queryStatus got %1 without Range header — treating as stale"),
                               {log::pub(status)});
                co_return std::nullopt;
            }
            // A Range that is present but unreadable gives 0, which sends the file again from its
            // start in the same session.
            const qint64 offset = UploadAPI::nextOffset(response, 0);
            // Equality is valid and means that everything has arrived. For a file of 3 bytes
            // "bytes=0-2" gives 3 and is accepted, while "bytes=0-3" gives 4 and cannot belong to
            // this file.
            if (offset <= fileSize)
                co_return offset;
            apiLog().error(QStringLiteral("queryStatus offset %1 > fileSize %2 — treating as stale"),
                           {log::pub(offset), log::pub(fileSize)});
            co_return std::nullopt;
        }
        // 401 and 403 must be tested before the general 4xx range. Otherwise a sign-in or
        // permission problem would pass for a stale session and the upload would restart for
        // nothing.
        if (status == 401)
            throw UploadError::unauthorized();
        if (status == 403)
            throw UploadError::server(403, transfer_text::bodyText(response.body, QStringLiteral("<binary>")));
        // The remaining 4xx replies, such as 404 for an unknown session, count as stale and not as
        // errors.
        if (status >= 400 && status <= 499)
            co_return std::nullopt;
        if (status == 507)
            throw UploadError::outOfRemoteSpace();
        throw UploadError::server(status, transfer_text::bodyText(response.body, QStringLiteral("<binary>")));
    }

    static QCoro::Task<void> cancelSession(UploadAPI api, QUrl chunkURL, CancellationToken cancel) {
        Build build = [&](const QuillbornSession& session) {
            HttpRequest request = uploadUrlRequest(session, chunkURL, "DELETE");
            transfer_headers::addStandard(request, session);
            return request;
        };
        const HttpResponse response = co_await send(api, build, cancel);
        const int status = response.statusCode;
        // 404 means the session is already gone, which is what the caller wanted, so cancelling
        // twice does no harm.
        if ((status >= 200 && status <= 299) || status == 404)
            co_return;
        if (status == 401)
            throw UploadError::unauthorized();
        if (status == 507)
            throw UploadError::outOfRemoteSpace();
        throw UploadError::server(status, transfer_text::bodyText(response.body, QStringLiteral("<binary>")));
    }

    // The boundary travels with the bytes because the Content-Type header must name the very one
    // used inside them.
    struct MultipartBody {
        QByteArray boundary;
        QByteArray bytes;
    };

    // A new boundary for every attempt.
    static MultipartBody newMultipartBody(const FileMetadata& metadata, const QByteArray& content) {
        // The content is not searched for the boundary; a random UUID makes a clash practically
        // impossible.
        QByteArray boundary = "Boundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
        QByteArray bytes = UploadAPI::multipartBody(boundary, metadata, content);
        return MultipartBody{std::move(boundary), std::move(bytes)};
    }

    // Sends metadata and content in a single request, for small files and empty ones alike. The
    // size in the metadata is taken from the content itself, so the two cannot disagree.
    static QCoro::Task<void> multipart(UploadAPI api, QString name, QString parentId, QString modified,
                                       QByteArray content, CancellationToken cancel) {
        const FileMetadata metadata{name, parentId, content.size(), modified, 1};
        // A large body (a backup's translations sidecar) is built for the first
        // attempt on a worker: copying megabytes into fresh pages here held the
        // caller's thread for tens of milliseconds. A retry builds its own.
        std::optional<MultipartBody> first;
        // From 1,048,576 bytes upwards, that size included. Smaller bodies are built inside the
        // build function.
        if (content.size() >= kBodyBuiltOnWorker) {
            // Owns what it reads: a cancel resumes this coroutine without waiting for it.
            auto make = [metadata, content](const std::atomic<bool>&) { return newMultipartBody(metadata, content); };
            first = co_await onWorker(*api.workers_, std::move(make), cancel);
        }
        Build build = [&](const QuillbornSession& session) {
            // The first try takes the prepared body if there is one. A repeat after a 401 finds
            // none and builds its own, with a fresh boundary.
            MultipartBody body = first ? std::move(*first) : newMultipartBody(metadata, content);
            // Moving from the optional leaves it engaged with an emptied body. Without the reset a
            // second try would send that instead of building a new one.
            first.reset();
            HttpRequest request;
            request.method = "POST";
            request.url = QUrl(session.apiURL + QStringLiteral("/upload"));
            request.headers.append(HttpHeader{"Content-Type", "multipart/form-data; boundary=" + body.boundary});
            transfer_headers::addStandard(request, session);
            request.body = std::move(body.bytes);
            return request;
        };
        const HttpResponse response = co_await send(api, build, cancel);
        checkStatus(response);
    }
};

// The clock and the pool are kept as plain pointers and not owned: both must outlive this object,
// its copies and the calls still running on them.
UploadAPI::UploadAPI(std::shared_ptr<AuthorizedTransport> transport, std::shared_ptr<HttpSession> urlSession,
                     Clock& clock, QThreadPool& workers)
    : transport_(std::move(transport)), urlSession_(std::move(urlSession)), clock_(&clock), workers_(&workers) {}

std::shared_ptr<HttpSession> UploadAPI::makeTransferSession(Clock& clock, QString extraCaCertificatesFile) {
    HttpSessionOptions options;
    options.extraCaCertificatesFile = std::move(extraCaCertificatesFile);
    options.backend = HttpBackend::transferThread;
    // The idle limit restarts whenever data flows, while the exchange limit below bounds the
    // request as a whole.
    options.idleTimeout = kRequestIdleTimeout;
    options.exchangeTimeout = kResourceTimeout;
    // validateChunkURL vouches only for the address as built. A followed redirect would take the
    // upload to one that nobody has checked.
    options.redirects = RedirectPolicy::never;
    return std::make_shared<HttpSession>(options, clock);
}

// Returns an empty string when there is no session.
QString UploadAPI::currentAPIURL() const {
    const std::optional<QuillbornSession> session = transport_->currentSession();
    return session ? session->apiURL : QString();
}

// A plain function and not a coroutine: it copies the object into the coroutine's frame before
// returning, whereas a member coroutine would hold only a pointer to it.
QCoro::Task<QString> UploadAPI::initialize(FileMetadata metadata, CancellationToken cancel) const {
    return UploadApiCalls::initialize(*this, std::move(metadata), std::move(cancel));
}

QCoro::Task<qint64> UploadAPI::putChunk(QUrl chunkURL, qint64 offset, QByteArray chunkBytes, qint64 fileSize,
                                        CancellationToken cancel) const {
    return UploadApiCalls::putChunk(*this, std::move(chunkURL), offset, std::move(chunkBytes), fileSize,
                                    std::move(cancel));
}

QCoro::Task<std::optional<qint64>> UploadAPI::queryStatus(QUrl chunkURL, qint64 fileSize,
                                                          CancellationToken cancel) const {
    return UploadApiCalls::queryStatus(*this, std::move(chunkURL), fileSize, std::move(cancel));
}

QCoro::Task<void> UploadAPI::cancel(QUrl chunkURL, CancellationToken cancel) const {
    return UploadApiCalls::cancelSession(*this, std::move(chunkURL), std::move(cancel));
}

// An empty file has no bytes to put in a chunk, which putChunk would reject, so it goes through
// the multipart request with empty content.
QCoro::Task<void> UploadAPI::createEmptyFile(QString name, QString parentId, QString modified,
                                             CancellationToken cancel) const {
    return UploadApiCalls::multipart(*this, std::move(name), std::move(parentId), std::move(modified), QByteArray(),
                                     std::move(cancel));
}

// The size is not limited here; it only decides where the body is built.
QCoro::Task<void> UploadAPI::uploadSmallFile(QString name, QString parentId, QString modified, QByteArray data,
                                             CancellationToken cancel) const {
    return UploadApiCalls::multipart(*this, std::move(name), std::move(parentId), std::move(modified), std::move(data),
                                     std::move(cancel));
}

QUrl UploadAPI::chunkURL(const QString& uploadId, const QString& apiURL) {
    const QUrl candidate(uploadId, QUrl::StrictMode);
    const QString scheme = candidate.scheme().toLower();
    // A bare id such as "abc" parses as a relative URL without a scheme and so goes on to the
    // lines below.
    if (candidate.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        validateChunkURL(candidate, apiURL);
        return candidate;
    }
    // Encoding keeps characters in the id from changing the query: "a&b" becomes "a%26b" and not a
    // second parameter.
    const QString text = stripOneTrailingSlash(apiURL) + QStringLiteral("/upload/resumable?uploadid=")
                         + QString::fromLatin1(QUrl::toPercentEncoding(uploadId));
    // The text is already encoded, so it is parsed as such and the escapes survive.
    const QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    if (!url.isValid())
        throw UploadError::untrustedUploadURL(text);
    return url;
}

void UploadAPI::validateChunkURL(const QUrl& url, const QString& apiURL) {
    const QUrl api(apiURL, QUrl::StrictMode);
    auto refuse = [&] { throw UploadError::untrustedUploadURL(url.toString(QUrl::FullyEncoded)); };
    // The API address must itself be https, even on this computer, where the transport would let
    // plain http pass.
    if (!api.isValid() || api.host().isEmpty() || api.scheme().toLower() != QLatin1String("https"))
        refuse();
    if (!url.isValid() || url.isRelative() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        refuse();
    // The whole name is compared without regard to case, so a subdomain or a longer name with the
    // same beginning is refused.
    if (url.host().toLower() != api.host().toLower())
        refuse();
    if (url.port(443) != api.port(443))
        refuse();
    // A user part can make an address read as if it led to another host, and an upload URL has no
    // need of one.
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        refuse();
    const QString expectedPath =
        stripOneTrailingSlash(api.path(QUrl::FullyEncoded)) + QStringLiteral("/upload/resumable");
    // Compared in encoded form and for equality: an escaped slash does not count as a slash, and
    // nothing may follow the expected path.
    if (url.path(QUrl::FullyEncoded) != expectedPath)
        refuse();
}

// Accepts three forms of reply: a JSON object with the id, a quoted string, and bare text. The
// object is tried first and the others share the code after it.
QString UploadAPI::parseUploadId(const QByteArray& body) {
    try {
        const ResumableInitResponse reply = ResumableInitResponse::fromJson(json::parseObject(body));
        if (!reply.uploadId.isEmpty())
            return reply.uploadId;
    } catch (const json::DecodeError&) {
        // Not the JSON form: the body may be the bare id or URL.
    }
    const QString text = transfer_text::bodyText(body, QString());
    // The null string passed as the fallback marks a body that could not be read as text. An empty
    // body is left for the check further down.
    if (text.isNull() && !body.isEmpty())
        throw UploadError::malformedInitResponse(transfer_text::binaryWithLength(body));
    QString trimmed = text.trimmed();
    // A single quote mark both starts and ends with a quote, so the length is tested before
    // cutting. It yields an empty string, which is reported as malformed below.
    if (trimmed.startsWith(QLatin1Char('"')) && trimmed.endsWith(QLatin1Char('"')))
        trimmed = trimmed.size() >= 2 ? trimmed.mid(1, trimmed.size() - 2) : QString();
    if (trimmed.isEmpty())
        throw UploadError::malformedInitResponse(QStringLiteral("<empty>"));
    return trimmed;
}

// The header names the last byte stored, inclusive, so the next offset is one more: "bytes=0-1023"
// gives 1024. Only the last index is used. Whatever cannot be read gives the caller's fallback,
// and each caller picks a value that suits it.
qint64 UploadAPI::nextOffset(const HttpResponse& response, qint64 fallback) {
    const std::optional<QByteArray> header = response.header("Range");
    if (!header)
        return fallback;
    QByteArray value = *header;
    // Both spellings are accepted, "bytes=0-2" and "bytes 0-2", as is the bare "0-2".
    value.replace("bytes=", "");
    value.replace("bytes ", "");
    QList<QByteArray> pieces = value.split('-');
    // Dropping empty pieces turns a one-sided range such as "bytes=5-" into a single piece, which
    // the count below rejects.
    pieces.removeIf([](const QByteArray& piece) { return piece.isEmpty(); });
    if (pieces.size() != 2)
        return fallback;
    QByteArray last = pieces[1];
    // Blanks around the index are removed by hand before the strict parse, so "0- 2" still gives
    // 3.
    while (!last.isEmpty() && (last.front() == ' ' || last.front() == '\t'))
        last.remove(0, 1);
    while (!last.isEmpty() && (last.back() == ' ' || last.back() == '\t'))
        last.chop(1);
    qint64 index = 0;
    // The largest index has no next offset: treat it as an unusable header.
    if (!transfer_text::parseStrictInt64(last, index) || index == std::numeric_limits<qint64>::max())
        return fallback;
    return index + 1;
}

// A quote, backslash, line break or NUL in a name could end the quoted value or the header line
// early, so each becomes an underscore: a"b.txt turns into a_b.txt. An empty name becomes "file".
// The real name still travels in the metadata and in the encoded form.
QString UploadAPI::safeQuotedFilename(const QString& name) {
    QString quoted = name;
    for (QChar& c : quoted) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
            || c == QChar(0))
            c = QLatin1Char('_');
    }
    return quoted.isEmpty() ? QStringLiteral("file") : quoted;
}

// Other characters become escapes of their UTF-8 bytes, for example a space "%20" and "é"
// "%C3%A9". The apostrophe is escaped too, which matters because it delimits the parts of a
// filename* value.
QByteArray UploadAPI::encodedFilename(const QString& name) {
    // Letters, digits and "!#$&+-.^_`|~" stay; QUrl already keeps "-._~".
    return QUrl::toPercentEncoding(name, QByteArrayLiteral("!#$&+^`|"));
}

// Builds two parts, first the JSON metadata, then the file. The content goes in unescaped, so the
// boundary alone marks where it ends.
QByteArray UploadAPI::multipartBody(const QByteArray& boundary, const FileMetadata& metadata,
                                    const QByteArray& content) {
    QByteArray body;
    // 512 bytes is an allowance for the text around the content. It is only a hint: a longer name
    // makes the buffer grow.
    body.reserve(512 + content.size());
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"metadata\"\r\n";
    body += "Content-Type: application/json\r\n\r\n";
    body += metadata.toJson();
    // The line break before the dashes belongs to the delimiter and not to the part, so it adds
    // nothing to the JSON here or to the file's bytes below.
    body += "\r\n--" + boundary + "\r\n";
    // The name is given twice: a plain quoted form for simple readers and the encoded UTF-8 form
    // that keeps the characters replaced in the first.
    body += "Content-Disposition: form-data; name=\"filedata\"; filename=\""
            + safeQuotedFilename(metadata.filename).toUtf8() + "\"; filename*=UTF-8''"
            + encodedFilename(metadata.filename) + "\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += content;
    // The two dashes after the boundary mark the end of the whole body; without them a reader
    // would expect another part.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

}  // namespace quillborn
