/*
 * Drives the listener over real loopback sockets while a fake clock stands in for the pauses and
 * the time-out. Each test gets a port of its own and wraps the listening coroutine in a
 * SharedTask, so it can look at the wait while it is still running. The tests cover answers on the
 * wire, bind failures, the time-out and cancellation, and several bind the port again afterwards
 * to show it was released. A table at the end checks request parsing without a socket.
 */
#include "auth/auth_error.h"
#include "auth/loopback_callback_listener.h"
#include "core/shared_task.h"
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"

#include <gtest/gtest.h>
#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoroiodevice.h>

#include <QTcpServer>
#include <QTcpSocket>

namespace quillborn {
namespace {

using namespace std::chrono_literals;

// The three non-ASCII letters make the byte count exceed the character count, which the length
// check depends on.
const QString swedishBody =
    QString::fromUtf8("Du kan st\xc3\xa4nga den h\xc3\xa4r fliken och g\xc3\xa5 tillbaka till Quillborn Backup.");

quint16 freePort() {
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe closes on return, which leaves that
    // port to the listener.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Sends `request` and returns everything the listener answers before it
// closes the connection. The time limit only guards against a hang.
QCoro::Task<QByteArray> exchange(quint16 port, QByteArray request) {
    QTcpSocket socket;
    co_await qCoro(socket).connectToHost(QHostAddress(QHostAddress::LocalHost), port, QIODevice::ReadWrite, 5s);
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    socket.write(request);
    QByteArray answer;
    // Reads until the listener closes the connection, as an answer may come in several pieces. A
    // wait that yields nothing, through a close or the limit, ends the loop.
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (!co_await qCoro(socket).waitForReadyRead(5s)) {
            break;
        }
        answer += socket.readAll();
    }
    // Picks up bytes that arrived together with the close, after the last read in the loop.
    answer += socket.readAll();
    co_return answer;
}

class LoopbackListenerTest : public ::testing::Test {
protected:
    LoopbackOptions options() {
        LoopbackOptions o;
        o.port = port;
        o.timeout = 300s;
        o.successBody = swedishBody;
        // With the fake clock the 300 second limit passes only when a test advances it.
        o.clock = &clock;
        return o;
    }

    static AuthError errorOf(const SharedTask<QUrl>& wait) {
        return thrownBy<AuthError>(wait.result(CancellationToken::none()));
    }

    FakeClock clock;
    quint16 port = freePort();
};

TEST_F(LoopbackListenerTest, OtherPathsGet404AndTheCallbackEndsTheWait) {
    runAsync([this]() -> QCoro::Task<void> {
        // The wait has to be listening before the first exchange connects, and this one run serves
        // every request below.
        SharedTask<QUrl> wait(LoopbackCallbackListener::listenForCallback(options(), CancellationToken::none()));
        // In turn: another path, a longer path, different letter case, and a request cut off in
        // its first line. None equals "/callback", so each gets the 404.
        for (const char* request :
             {"GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n", "GET /callback/extra HTTP/1.1\r\n\r\n",
              "GET /Callback?code=A HTTP/1.1\r\n\r\n", "GET /callb"}) {
            EXPECT_EQ(co_await exchange(port, request), LoopbackCallbackListener::notFoundResponse()) << request;
        }
        // Unusable requests are closed without an answer and the wait goes on.
        for (const QByteArray& request :
             {QByteArray("\xff\xfe GET /callback\r\n\r\n"), QByteArray("GET\r\n\r\n"), QByteArray("\r\n\r\n")}) {
            // An empty answer tells a plain close from a 404. The requests fail on invalid UTF-8,
            // a missing target and a lack of any non-empty line.
            EXPECT_EQ(co_await exchange(port, request), QByteArray());
        }
        EXPECT_FALSE(wait.isFinished());
        // POST and the run of spaces are deliberate: the method is not checked and repeated spaces
        // count as one.
        const QByteArray page = co_await exchange(port, "POST   /callback?code=A&state=B HTTP/1.1\r\n\r\n");
        EXPECT_EQ(page, LoopbackCallbackListener::successResponse(swedishBody));
        const CancellationToken uncancellable = CancellationToken::none();
        const QUrl url = co_await wait.result(uncancellable);
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), "http://localhost/callback?code=A&state=B");
        // The URL carries no port, even though the request came in on a different one than the
        // default.
        EXPECT_EQ(url.port(), -1);
    }());
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port)) << "the port is free after the wait";
}

TEST_F(LoopbackListenerTest, PagesAreByteExact) {
    const QByteArray notFound = LoopbackCallbackListener::notFoundResponse();
    EXPECT_EQ(notFound, QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(notFound.size(), 64);

    const QByteArray page = LoopbackCallbackListener::successResponse(swedishBody);
    // Spelled out here rather than assembled from the listener's own pieces, so a changed byte in
    // the page shows up.
    const QByteArray html =
        "<!DOCTYPE html>\n<html lang=\"sv\">\n<head>\n<meta charset=\"utf-8\">\n<title>Inloggning klar</title>\n"
        "<style>\nbody { font-family: -apple-system, sans-serif; max-width: 480px;\n"
        "       margin: 80px auto; padding: 0 24px; color: #333; }\nh1 { font-weight: 500; color: #0082c8; }\n"
        "</style>\n</head>\n<body>\n<h1>Inloggning klar</h1>\n<p>"
        + swedishBody.toUtf8() + "</p>\n</body>\n</html>";
    EXPECT_EQ(page, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                        + QByteArray::number(html.size()) + "\r\nConnection: close\r\n\r\n" + html);
    // Decoded back to characters, the page is three units shorter than its bytes, one for each
    // Swedish letter.
    EXPECT_GT(html.size(), QString::fromUtf8(html).size()) << "the length counts bytes";
}

TEST_F(LoopbackListenerTest, PortTakenFailsAfterThreeAttemptsAndTwoPauses) {
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, port));
    const auto start = clock.monotonic();
    SharedTask<QUrl> wait(LoopbackCallbackListener::listenForCallback(options(), CancellationToken::none()));
    int pauses = 0;
    // Each step jumps to the end of the next sleep. Attempts 1 and 2 are each followed by a 1
    // second pause and attempt 3 by none, hence two pauses and 2 seconds.
    while (!wait.isFinished() && clock.advanceToNextSleeper()) {
        ++pauses;
    }
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(clock.monotonic() - start, 2s);
    const AuthError error = errorOf(wait);
    EXPECT_EQ(error.kind(), AuthError::Case::tokenExchangeFailed);
    // Status 0 marks a failure that came without any HTTP response.
    EXPECT_EQ(error.statusCode(), 0);
    EXPECT_TRUE(error.body().startsWith(QStringLiteral("Failed to bind loopback port %1 after 3 attempts: ").arg(port)))
        << error.body().toStdString();
}

TEST_F(LoopbackListenerTest, TimeOutEndsWithUserCancelledAfter300Seconds) {
    SharedTask<QUrl> wait(LoopbackCallbackListener::listenForCallback(options(), CancellationToken::none()));
    // One nanosecond short of the limit the wait must still be running; the next step reaches it
    // exactly.
    clock.advance(300s - 1ns);
    EXPECT_FALSE(wait.isFinished());
    clock.advance(1ns);
    EXPECT_EQ(errorOf(wait).kind(), AuthError::Case::userCancelled);
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port));
}

TEST_F(LoopbackListenerTest, CancellingTheWaitEndsWithUserCancelledAndFreesThePort) {
    CancellationSource cancel;
    SharedTask<QUrl> wait(LoopbackCallbackListener::listenForCallback(options(), cancel.token()));
    // The clock stands still here, so the time-out cannot be what ends the wait.
    cancel.cancel();
    EXPECT_EQ(errorOf(wait).kind(), AuthError::Case::userCancelled);
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port));
}

TEST_F(LoopbackListenerTest, PortTakenOnTheIpv6LoopbackAlsoFails) {
    // Takes the IPv6 side alone: in each attempt the IPv4 bind can succeed and must then be given
    // up again.
    QTcpServer squatter;
    if (!squatter.listen(QHostAddress::LocalHostIPv6, port)) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    SharedTask<QUrl> wait(LoopbackCallbackListener::listenForCallback(options(), CancellationToken::none()));
    // Runs through the retry pauses, so the listener reaches its final failure.
    while (!wait.isFinished() && clock.advanceToNextSleeper()) {
    }
    EXPECT_EQ(errorOf(wait).kind(), AuthError::Case::tokenExchangeFailed);
    QTcpServer v4;
    EXPECT_TRUE(v4.listen(QHostAddress::LocalHost, port)) << "the IPv4 side was released";
}

TEST(LoopbackRequestParsing, Table) {
    struct Case {
        QByteArray request;
        const char* url;  // nullptr: unusable
    };
    // The rows cover leading blank lines, a missing target, empty input, a truncated UTF-8
    // sequence and a request without a version. The explicit length 6 is "GET /" plus the lone
    // lead byte.
    const Case cases[] = {
        {"GET /callback?code=A&state=B HTTP/1.1\r\nHost: x\r\n\r\n", "http://localhost/callback?code=A&state=B"},
        {"\r\n\r\nGET  /x  HTTP/1.1", "http://localhost/x"},
        {"GET", nullptr},
        {"", nullptr},
        {QByteArray("GET /\xc3", 6), nullptr},
        {"GET /a b", "http://localhost/a"},
    };
    for (const Case& c : cases) {
        const auto url = LoopbackCallbackListener::parseRequest(c.request);
        if (!c.url) {
            EXPECT_FALSE(url) << c.request.constData();
        } else {
            // An assertion rather than an expectation, because the next line dereferences url.
            ASSERT_TRUE(url) << c.request.constData();
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(c.url));
        }
    }
}

}  // namespace
}  // namespace quillborn
