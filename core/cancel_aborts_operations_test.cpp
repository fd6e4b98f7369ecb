/*
 * Checks that cancelling a source ends real Qt operations, a network reply and a child process,
 * through abortOnCancel and killOnCancel. Each coroutine starts its operation, ties it to the
 * token, and then waits for Qt to report the end; the resulting error or exit status shows that
 * the cancel caused it. The last test covers helpers whose object is already gone.
 */
#include "core/cancellation.h"
#include "core/testing/async_test.h"

#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace quillborn {
namespace {

// A server that accepts the request and never answers: only cancellation can
// end the exchange.
QCoro::Task<QNetworkReply::NetworkError> requestUntilCancelled(CancellationSource source) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("could not listen");
    }
    // Cancelling from newConnection means the client has connected, so the abort hits a request in
    // flight. The lambda is mutable because cancel() is not const; its copy of the source shares
    // the same switch.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, source]() mutable {
        server.nextPendingConnection()->setParent(&server);
        source.cancel();
    });
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/stall").arg(server.serverPort())))));
    // Must stay a named local across the co_await: destroying the registration removes the
    // callback, and the stalled request would then not be aborted.
    auto registration = abortOnCancel(reply.get(), source.token());
    co_await qCoro(reply.get()).waitForFinished();
    co_return reply->error();
}

TEST(CancelAbortsOperations, CancelAbortsAStalledNetworkReply) {
    EXPECT_EQ(runAsync(requestUntilCancelled(CancellationSource())), QNetworkReply::OperationCanceledError);
}

QCoro::Task<QProcess::ExitStatus> runUntilCancelled(CancellationSource source) {
    QProcess process;
    process.start("sleep", {"3600"});
    if (!co_await qCoro(process).waitForStarted()) {
        throw std::runtime_error("could not start sleep");
    }
    auto registration = killOnCancel(&process, source.token());
    source.cancel();
    // kill() only sends the signal, so the exit still has to be awaited; -1 turns the timeout off.
    // A killed process reports CrashExit, whereas a sleep that ran out would report NormalExit.
    co_await qCoro(process).waitForFinished(std::chrono::milliseconds(-1));
    co_return process.exitStatus();
}

TEST(CancelAbortsOperations, CancelKillsAChildProcess) {
    EXPECT_EQ(runAsync(runUntilCancelled(CancellationSource())), QProcess::CrashExit);
}

// The registrations are declared outside the block and the source is still alive, so cancel() does
// run both callbacks. Each finds its QPointer null and does nothing.
TEST(CancelAbortsOperations, HelpersOutlivingTheirObjectAreHarmless) {
    CancellationSource source;
    CancellationRegistration forReply;
    CancellationRegistration forProcess;
    {
        QProcess process;
        forProcess = killOnCancel(&process, source.token());
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl("http://127.0.0.1:9/"))));
        forReply = abortOnCancel(reply.get(), source.token());
        reply->abort();
    }
    source.cancel();
    SUCCEED();
}

}  // namespace
}  // namespace quillborn
