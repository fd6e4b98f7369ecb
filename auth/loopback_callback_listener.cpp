/*
 * Serves the browser's redirect on the loopback addresses and hands its URL to a waiting
 * coroutine. listenForCallback binds the port through a ListenRun, then sleeps on the caller's
 * clock with a token that the run cancels once it has an outcome. The redirect, a listener error,
 * a cancellation and the time-out all go through finish(), where the first one wins and the
 * listeners are closed. Sockets belong to the run, so an answer can still be sent after its server
 * is gone.
 */
#include "auth/loopback_callback_listener.h"

#include "auth/auth_error.h"

#include <QHostAddress>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace quillborn {
namespace {

const QString pageTitle = QStringLiteral("Inloggning klar");

// One listening run: the two loopback listeners and the outcome that the
// first event to claim it decides.
class ListenRun : public QObject {
public:
    explicit ListenRun(QString successBody) : successBody_(std::move(successBody)) {}

    // Returns the error text of a failed bind, or nothing when listening.
    std::optional<QString> bind(quint16 port) {
        // Servers join listeners_ only after both addresses are settled, so a failed attempt
        // leaves the list empty.
        closeListeners();
        auto v4 = std::make_unique<QTcpServer>(this);
        if (!v4->listen(QHostAddress::LocalHost, port)) {
            return v4->errorString();
        }
        auto v6 = std::make_unique<QTcpServer>(this);
        if (!v6->listen(QHostAddress::LocalHostIPv6, port)) {
            // A host without IPv6 loopback is fine; someone else on [::1]:port is not.
            if (v6->serverError() == QAbstractSocket::AddressInUseError) {
                // Returning here also destroys v4, which frees the IPv4 port for the next attempt.
                return v6->errorString();
            }
            v6.reset();
        }
        // From here the run owns the server as its QObject parent; until now the unique_ptr
        // cleaned up on early returns.
        listeners_.push_back(v4.release());
        if (v6) {
            listeners_.push_back(v6.release());
        }
        // No event loop turn lies between listen() and these connections, so no newConnection
        // signal is lost.
        for (QTcpServer* server : listeners_) {
            connect(server, &QTcpServer::newConnection, this, [this, server] { acceptPending(server); });
            connect(server, &QTcpServer::acceptError, this, [this, server](QAbstractSocket::SocketError) {
                finish(std::nullopt,
                       AuthError::tokenExchangeFailed(0, QStringLiteral("Listener failed: ") + server->errorString()));
            });
        }
        return std::nullopt;
    }

    void closeListeners() {
        for (QTcpServer* server : listeners_) {
            server->close();
            // Deletion is deferred because finish() can be called from this server's own
            // acceptError signal.
            server->deleteLater();
        }
        // Emptying the list makes a second call harmless: finish() closes the listeners, and so
        // does the run's deleter.
        listeners_.clear();
    }

    // The first claim wins; the waiting coroutine is woken from the event
    // loop, never from inside a socket's signal.
    void finish(std::optional<QUrl> url, std::optional<AuthError> error) {
        if (claimed_) {
            return;
        }
        claimed_ = true;
        url_ = std::move(url);
        error_ = std::move(error);
        // Closed before the wake-up is queued, so the port is already free when the coroutine
        // resumes.
        closeListeners();
        QMetaObject::invokeMethod(
            this, [this] { done_.cancel(); }, Qt::QueuedConnection);
    }

    bool claimed() const { return claimed_; }
    CancellationToken doneToken() const { return done_.token(); }
    const std::optional<QUrl>& url() const { return url_; }
    const std::optional<AuthError>& error() const { return error_; }

private:
    void acceptPending(QTcpServer* server) {
        // One signal can stand for several waiting connections, so the queue is drained until it
        // yields null.
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            // A socket starts out as a child of its server. Without the new parent, deleting the
            // server would also delete a socket that is still sending.
            socket->setParent(this);
            // Only the first receive is judged; later data is not waited for. A request cut off at
            // "GET /callb" is therefore treated as the path "/callb" and gets a 404.
            connect(
                socket, &QTcpSocket::readyRead, this, [this, socket] { handleFirstReceive(socket); },
                Qt::SingleShotConnection);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void handleFirstReceive(QTcpSocket* socket) {
        const QByteArray bytes = socket->read(LoopbackCallbackListener::maxRequestBytes);
        const std::optional<QUrl> url = LoopbackCallbackListener::parseRequest(bytes);
        if (!url) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        // path() leaves out the query, so "/callback?code=A" matches, while "/Callback" and
        // "/callback/extra" do not.
        if (url->path() == QLatin1String("/callback")) {
            const QUrl redirect = *url;
            // finish() must wait until the page is out: it lets the coroutine return, which
            // deletes the run together with this socket.
            sendThenClose(socket, LoopbackCallbackListener::successResponse(successBody_),
                          [this, redirect] { finish(redirect, std::nullopt); });
        } else {
            sendThenClose(socket, LoopbackCallbackListener::notFoundResponse(), [] {});
        }
    }

    // Calls `done` once the bytes have left (or could not be sent), then
    // closes the connection.
    void sendThenClose(QTcpSocket* socket, const QByteArray& bytes, std::function<void()> done) {
        // The handlers below hold copies of complete; the shared flag makes done run once,
        // whichever fires first.
        auto fired = std::make_shared<bool>(false);
        auto complete = [socket, fired, done = std::move(done)] {
            if (*fired) {
                return;
            }
            *fired = true;
            socket->disconnectFromHost();
            socket->deleteLater();
            done();
        };
        connect(socket, &QTcpSocket::bytesWritten, this, [socket, complete](qint64) {
            // bytesWritten may report just a part of the answer, so completion waits for an empty
            // buffer.
            if (socket->bytesToWrite() == 0) {
                complete();
            }
        });
        // A failed send completes too, so a browser that hangs up early does not lose a redirect
        // already received.
        connect(socket, &QTcpSocket::errorOccurred, this, [complete](QAbstractSocket::SocketError) { complete(); });
        if (socket->write(bytes) < 0) {
            complete();
        }
    }

    QString successBody_;
    QList<QTcpServer*> listeners_;
    bool claimed_ = false;
    // Once the run is claimed, exactly one of url_ and error_ is set. listenForCallback relies on
    // this when it dereferences error_ unchecked.
    std::optional<QUrl> url_;
    std::optional<AuthError> error_;
    // Cancelling this source is the wake-up signal for any outcome, success included.
    CancellationSource done_;
};

}  // namespace

QCoro::Task<QUrl> LoopbackCallbackListener::listenForCallback(LoopbackOptions options, CancellationToken cancel) {
    Clock* clock = options.clock;
    // deleteLater: sockets of this run may still be inside a signal when we return.
    std::unique_ptr<ListenRun, void (*)(ListenRun*)> run(new ListenRun(options.successBody), [](ListenRun* r) {
        // Deletion comes later, so the listeners are closed here at once; the port is free on
        // return and on a throw alike.
        r->closeListeners();
        r->deleteLater();
    });

    std::optional<QString> bindError;
    for (int attempt = 1; attempt <= bindAttempts; ++attempt) {
        bindError = run->bind(options.port);
        if (!bindError) {
            break;
        }
        // There is no pause after the last attempt: three attempts give two pauses, 2 seconds in
        // all.
        if (attempt < bindAttempts) {
            try {
                co_await clock->sleep(bindRetryPause, cancel);
            } catch (const CancelledError&) {
                // An interrupted pause is no failure: the next attempt follows at once.
            }
        }
    }
    if (bindError) {
        throw AuthError::tokenExchangeFailed(0, QStringLiteral("Failed to bind loopback port %1 after %2 attempts: %3")
                                                    .arg(options.port)
                                                    .arg(bindAttempts)
                                                    .arg(*bindError));
    }

    ListenRun* state = run.get();
    CancellationRegistration onCancel =
        cancel.onCancel([state] { state->finish(std::nullopt, AuthError::userCancelled()); });
    // The run can be claimed already if the registration above met a cancelled token; sleeping
    // would then serve no purpose.
    if (!state->claimed()) {
        try {
            co_await clock->sleep(options.timeout, state->doneToken());
        } catch (const CancelledError&) {
            // Woken by the outcome.
        }
    }
    // The callback holds a bare pointer to the run, so it is dropped before the run goes away.
    onCancel.reset();
    // The time-out, unless something claimed the run first.
    state->finish(std::nullopt, AuthError::userCancelled());
    if (state->url()) {
        co_return *state->url();
    }
    throw *state->error();
}

std::optional<QUrl> LoopbackCallbackListener::parseRequest(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end an error instead of holding it back for more
    // input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoding happens in the conversion to QString, so hasError() means something only after
    // this line.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // Skipping empty parts lets blank lines precede the request line: "\r\n\r\nGET  /x  HTTP/1.1"
    // still yields "/x".
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    // Runs of spaces count as one. Neither the method nor the version is checked, so "GET /a b"
    // gives "/a", while a lone "GET" is unusable.
    const QStringList pieces = lines.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    // The port is left out on purpose of the form promised to callers, so the resulting URL
    // reports port -1.
    QUrl url(QStringLiteral("http://localhost") + pieces.at(1), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

QByteArray LoopbackCallbackListener::successResponse(const QString& bodyText) {
    const QString page =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"sv\">\n<head>\n<meta charset=\"utf-8\">\n<title>") + pageTitle
        + QStringLiteral(
            "</title>\n<style>\nbody { font-family: -apple-system, sans-serif; max-width: 480px;\n"
            "       margin: 80px auto; padding: 0 24px; color: #333; }\n"
            "h1 { font-weight: 500; color: #0082c8; }\n</style>\n</head>\n<body>\n<h1>")
        + pageTitle + QStringLiteral("</h1>\n<p>") + bodyText + QStringLiteral("</p>\n</body>\n</html>");
    // Content-Length counts bytes, not characters; a letter such as "ä" is one QChar but two bytes
    // in UTF-8.
    const QByteArray pageBytes = page.toUtf8();
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ")
           + QByteArray::number(pageBytes.size()) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + pageBytes;
}

QByteArray LoopbackCallbackListener::notFoundResponse() {
    return QByteArrayLiteral("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace quillborn
