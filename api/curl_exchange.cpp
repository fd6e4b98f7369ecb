#include "api/curl_exchange.h"

#include "core/huge_pages.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <QByteArrayView>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace quillborn {

namespace {

// The upload buffer is allocated and freed by libcurl for every request. Kept
// under the service heap's trim threshold (256 KiB, shapeHeapForThreads) it
// stays in the arena between chunks; at libcurl's maximum (2 MiB) each free
// gave it back to the system and each chunk faulted it in again, 512 page
// faults per 8 MiB chunk, which on a paravirtualised machine halved a large
// upload's rate.
constexpr long kUploadBufferBytes = 128L * 1024;
// A large receive buffer: the body comes in few callbacks (libcurl's maximum).
constexpr long kReceiveBufferBytes = 512L * 1024;
// libcurl's default and its smallest for either buffer.
constexpr long kSmallBufferBytes = 16L * 1024;
// Room for a usual reply's headers at once, instead of growing the list
// header by header.
constexpr qsizetype kHeadersReserved = 16;

// Every exchange has a handle of its own, whose buffers are allocated anew: a
// small body gets an upload buffer its size, not 2 MiB, and a request that
// sends a body (an upload's session or chunk, whose reply is a short
// document) libcurl's default receive buffer, not 512 KiB. Thousands of small
// files then do not allocate and free two large blocks each.
long uploadBufferBytes(qint64 bodyBytes) {
    return long(std::clamp<qint64>(bodyBytes, kSmallBufferBytes, kUploadBufferBytes));
}

// The status code of a status line ("HTTP/1.1 200 OK"): its second word, 0 when it has none.
int statusCodeOf(QByteArrayView line) {
    const qsizetype space = line.indexOf(' ');
    if (space < 0) {
        return 0;
    }
    const QByteArrayView rest = line.sliced(space + 1);
    const qsizetype end = rest.indexOf(' ');
    return (end < 0 ? rest : rest.first(end)).toInt();
}

bool isStreamed(const HttpStreamHandlers& handlers) {
    return handlers.onData || handlers.onDataOnTransferThread;
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* context) {
    auto* exchange = static_cast<CurlExchange*>(context);
    const size_t length = size * count;
    exchange->timing->activityCount.fetch_add(1, std::memory_order_relaxed);
    // Read in place in libcurl's buffer: of a line only a header's name and value are copied.
    const QByteArrayView line = QByteArrayView(data, qsizetype(length)).trimmed();
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        // A new status line: a 1xx or a connection retried by libcurl starts over.
        exchange->headers.clear();
        exchange->headers.reserve(kHeadersReserved);
        exchange->headComplete = false;
        exchange->statusCode = statusCodeOf(line);
        return length;
    }
    if (!line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            exchange->headers.push_back(
                {line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
        }
        return length;
    }
    if (exchange->statusCode >= 100 && exchange->statusCode < 200) {
        return length;
    }
    exchange->headComplete = true;
    HttpResponse head;
    head.statusCode = exchange->statusCode;
    head.url = exchange->request.url;
    head.headers = exchange->headers;
    if (!isStreamed(exchange->handlers)) {
        bool known = false;
        const qint64 announced = head.header("Content-Length").value_or(QByteArray()).toLongLong(&known);
        if (known && announced > exchange->maxReplyBytes) {
            exchange->requestAbort(CurlExchange::Abort::tooLarge);
            return 0;
        }
        if (known && announced > 0) {
            exchange->body.reserve(announced);
            adviseHugePages(exchange->body.constData(), std::size_t(exchange->body.capacity()));
        }
    }
    if (!exchange->handlers.onResponse) {
        exchange->headAcknowledged = true;
        return length;
    }
    exchange->post([exchange = exchange->shared_from_this(), head]() {
        if (!exchange->abandoned) {
            exchange->handlers.onResponse(head);
        }
        exchange->headAcknowledged = true;
        // A body held back for the head moves on now, not at the poll's backstop.
        exchange->wakeThread();
    });
    return length;
}

size_t onBodyPiece(char* data, size_t size, size_t count, void* context) {
    auto* exchange = static_cast<CurlExchange*>(context);
    const size_t length = size * count;
    exchange->timing->activityCount.fetch_add(1, std::memory_order_relaxed);
    if (exchange->abortReason() != CurlExchange::Abort::none) {
        return 0;
    }
    const QByteArrayView piece(data, qsizetype(length));
    if (exchange->handlers.onDataOnTransferThread) {
        if (!exchange->headAcknowledged || exchange->sinkHeld) {
            // libcurl hands this piece over again once resumed.
            exchange->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        switch (exchange->handlers.onDataOnTransferThread(piece, exchange->sink)) {
        case SinkAnswer::taken:
            return length;
        case SinkAnswer::held:
            exchange->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        case SinkAnswer::refused:
            break;
        }
        exchange->requestAbort(CurlExchange::Abort::sinkRefused);
        return 0;
    }
    if (exchange->handlers.onData) {
        bool first = false;
        {
            const std::lock_guard lock(exchange->piecesMutex);
            first = exchange->pieces.isEmpty();
            exchange->pieces.append(piece);
        }
        // One hand-over in flight at a time: whatever arrives meanwhile rides along.
        if (first) {
            exchange->post([exchange = exchange->shared_from_this()]() { exchange->deliverPieces(); });
        }
        return length;
    }
    if (exchange->body.size() + qint64(length) > exchange->maxReplyBytes) {
        exchange->requestAbort(CurlExchange::Abort::tooLarge);
        return 0;
    }
    exchange->body.append(piece);
    return length;
}

size_t onBodyRead(char* buffer, size_t size, size_t count, void* context) {
    auto* exchange = static_cast<CurlExchange*>(context);
    exchange->timing->activityCount.fetch_add(1, std::memory_order_relaxed);
    if (exchange->abortReason() != CurlExchange::Abort::none) {
        return CURL_READFUNC_ABORT;
    }
    const QByteArray& body = *exchange->request.body;
    const qint64 length = std::min<qint64>(qint64(size * count), body.size() - exchange->uploadOffset);
    std::memcpy(buffer, body.constData() + exchange->uploadOffset, size_t(length));
    exchange->uploadOffset += length;
    return size_t(length);
}

int onBodySeek(void* context, curl_off_t offset, int origin) {
    auto* exchange = static_cast<CurlExchange*>(context);
    if (origin != SEEK_SET || offset < 0 || offset > exchange->request.body->size()) {
        return CURL_SEEKFUNC_FAIL;
    }
    exchange->uploadOffset = offset;
    return CURL_SEEKFUNC_OK;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* exchange = static_cast<CurlExchange*>(context);
    if (exchange->abortReason() != CurlExchange::Abort::none) {
        return 1;
    }
    if (exchange->handlers.onUploadProgress && ulnow > 0 && ulnow != exchange->uploadSent.load()) {
        exchange->uploadSent = ulnow;
        exchange->uploadTotal = ultotal > 0 ? ultotal : -1;
        if (!exchange->uploadProgressPosted.exchange(true)) {
            exchange->post([exchange = exchange->shared_from_this()]() {
                exchange->uploadProgressPosted = false;
                if (!exchange->abandoned) {
                    exchange->handlers.onUploadProgress(exchange->uploadSent, exchange->uploadTotal);
                }
            });
        }
    }
    return 0;
}

// Makes the connection's socket as libcurl would, keeping the system's reason
// when that fails: libcurl reports only "Couldn't connect to server", which
// hides a process out of descriptors behind what reads as a network fault.
curl_socket_t openSocket(void* context, curlsocktype, curl_sockaddr* address) {
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    static_cast<CurlExchange*>(context)->socketError = fd < 0 ? errno : 0;
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Adds the extra CA certificates to the store libcurl has filled with the system's.
CURLcode addExtraCas(CURL*, void* sslContext, void* pem) {
    const auto* certificates = static_cast<const QByteArray*>(pem);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    BIO* bio = BIO_new_mem_buf(certificates->constData(), int(certificates->size()));
    if (!bio) {
        return CURLE_OUT_OF_MEMORY;
    }
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, certificate);  // fails harmlessly for a duplicate
        X509_free(certificate);
    }
    ERR_clear_error();  // the end of the data reads as an error
    BIO_free(bio);
    return CURLE_OK;
}

// libcurl's built-in CA directory, if it has one.
const char* systemCaDirectory() {
    static const char* const directory = [] {
        char* path = nullptr;
        CURL* probe = curl_easy_init();
        curl_easy_getinfo(probe, CURLINFO_CAPATH, &path);
        static const std::string kept = path ? std::string(path) : std::string();
        curl_easy_cleanup(probe);
        return kept.empty() ? nullptr : kept.c_str();
    }();
    return directory;
}

}  // namespace

HttpError::Kind httpErrorKindOf(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError::Kind::cannotConnectToHost;
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpError::Kind::cannotFindHost;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError::Kind::connectionLost;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Kind::timedOut;
    case CURLE_INTERFACE_FAILED:
        return HttpError::Kind::notConnected;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return HttpError::Kind::secureConnectionFailed;
    default:
        return HttpError::Kind::other;
    }
}

CurlExchange::CurlExchange(HttpRequest request, HttpStreamHandlers handlers, qint64 maxReplyBytes,
                           std::shared_ptr<ExchangeTiming> timing)
    : request(std::move(request)),
      handlers(std::move(handlers)),
      maxReplyBytes(maxReplyBytes),
      timing(std::move(timing)) {}

void CurlExchange::requestAbort(Abort reason) {
    int expected = static_cast<int>(Abort::none);
    abort_.compare_exchange_strong(expected, static_cast<int>(reason));
}

void CurlExchange::configure(CURL* handle, const QByteArray* extraCaPem, const PostToSession& postToSession,
                             const std::function<void()>& wake) {
    easy = handle;
    post = postToSession;
    wakeThread = wake;
    sink.post = [this](std::function<void()> function) {
        post([exchange = shared_from_this(), function = std::move(function)] {
            if (!exchange->abandoned) {
                function();
            }
        });
    };
    sink.hold = [this]() -> std::function<void()> {
        sinkHeld = true;
        return [exchange = shared_from_this()] {
            // Once finished, the transfer thread may be gone with its waker.
            if (!exchange->finished && exchange->sinkHeld.exchange(false)) {
                exchange->wakeThread();
            }
        };
    };
    const QByteArray url = request.url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());  // libcurl copies strings
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Redirects are the session's business (same-origin rule); proxies from
    // the environment are not used, as by the session-thread backend.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, request.body ? kSmallBufferBytes : kReceiveBufferBytes);
    if (request.body) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferBytes(request.body->size()));
    }
    if (systemCaDirectory()) {
        // The system's CAs looked up in the hashed directory when a chain needs
        // them, not the whole bundle parsed for every connection (100-250 ms
        // with this OpenSSL, enough to hold up a short exchange noticeably).
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    }
    if (extraCaPem && !extraCaPem->isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, addExtraCas);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, extraCaPem);
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBodyPiece);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    if (request.body) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.body->size()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, onBodyRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, onBodySeek);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
        if (request.method != "PUT") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
        }
    } else if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }

    for (const HttpHeader& header : request.headers) {
        const QByteArray line = header.value.isEmpty() ? header.name + ';' : header.name + ": " + header.value;
        headerList = curl_slist_append(headerList, line.constData());
    }
    // The whole body goes at once; no round trip waiting for "100 Continue",
    // and no headers of libcurl's own beyond Host, Content-Length and User-Agent.
    headerList = curl_slist_append(headerList, "Expect:");
    if (!request.header("Accept")) {
        headerList = curl_slist_append(headerList, "Accept:");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
}

void CurlExchange::collectOutcome(CURLcode code) {
    result = code;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0) {
        statusCode = int(status);
    }
}

void CurlExchange::handOverOnTransferThread() {
    if (!handlers.onCompleteOnTransferThread || result != CURLE_OK || statusCode == 0 || !headComplete) {
        return;
    }
    int expected = static_cast<int>(Abort::none);
    if (!abort_.compare_exchange_strong(expected, static_cast<int>(Abort::handedOver))) {
        return;
    }
    HttpResponse reply;
    reply.statusCode = statusCode;
    reply.url = request.url;
    reply.headers = headers;
    reply.body = body;
    handlers.onCompleteOnTransferThread(reply);
}

void CurlExchange::deliverPieces() {
    QByteArray taken;
    {
        const std::lock_guard lock(piecesMutex);
        taken.swap(pieces);
    }
    if (!taken.isEmpty() && !abandoned) {
        handlers.onData(taken);
    }
}

void CurlExchange::complete() {
    deliverPieces();
    // The last movement may have come after the last progress posted.
    const qint64 total = request.body ? request.body->size() : 0;
    if (handlers.onUploadProgress && !abandoned && result == CURLE_OK && total > 0 && uploadSent != total) {
        handlers.onUploadProgress(total, total);
    }
    finished = true;
    if (const std::coroutine_handle<> resume = std::exchange(waiter, nullptr)) {
        resume.resume();
    }
}

HttpResponse CurlExchange::takeResponse() {
    const QString timedOutText = QStringLiteral("The request timed out.");
    switch (abortReason()) {
    case Abort::token:
        throw CancelledError();
    case Abort::tooLarge:
        throw HttpError(HttpError::Kind::replyTooLarge,
                        QStringLiteral("The reply is larger than %1 bytes").arg(maxReplyBytes), statusCode);
    case Abort::invalidated:
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("cancelled"), statusCode);
    case Abort::timedOut:
        throw HttpError(HttpError::Kind::timedOut, timedOutText, statusCode);
    case Abort::sinkRefused:
        throw HttpError(HttpError::Kind::other, QStringLiteral("The body's receiver ended the transfer"), statusCode);
    case Abort::none:
    case Abort::handedOver:
        break;
    }
    if (result != CURLE_OK || statusCode == 0 || !headComplete) {
        QString text =
            errorText[0] != '\0' ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(result));
        if (socketError != 0) {
            text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(socketError)));
        }
        throw HttpError(result == CURLE_OK ? HttpError::Kind::other : httpErrorKindOf(result), text, statusCode);
    }
    HttpResponse response;
    response.statusCode = statusCode;
    response.url = request.url;
    response.headers = headers;
    response.body = std::move(body);
    return response;
}

}  // namespace quillborn
