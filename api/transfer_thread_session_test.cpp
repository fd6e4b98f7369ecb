// A session with a transfer thread against the emulator: bodies taken on the
// transfer thread, cancellation and invalidation of an exchange in flight, the
// time limits on the session's clock, and the reply cap.

#include "api/download_request.h"
#include "api/http_session.h"
#include "core/testing/async_test.h"
#include "core/testing/descriptors_used_up.h"
#include "core/testing/fake_clock.h"
#include "emulator/testing/emulator_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace quillborn {
namespace transfer_thread_session_test {

QByteArray patternBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        // Unsigned: i * 131 passes INT_MAX from 16 MiB on.
        bytes[i] = char((unsigned(i) * 131u + 7u) & 0xffu);
    }
    return bytes;
}

struct TransferEnv {
    explicit TransferEnv(bool tls = true) : emu(tls) {
        account = QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                                   QString::fromStdString(emu.accessToken()), std::nullopt};
        folder = emu.createBackupClient("CLIENT-1", "Testdator");
    }

    std::shared_ptr<HttpSession> makeSession(std::chrono::milliseconds idle = 15s) {
        HttpSessionOptions options;
        options.backend = HttpBackend::transferThread;
        options.idleTimeout = idle;
        options.maxReplyBytes = 64LL * 1024 * 1024;
        options.extraCaCertificatesFile = QString::fromStdString(emu.caCertificatePath().string());
        return std::make_shared<HttpSession>(options, sessionClock);
    }

    // The emulator holds the next `count` downloads back for 1.5 s of real
    // time, while the test moves the session's clock.
    void holdDownloads(int count) {
        emulator::Fault slow;
        slow.method = "GET";
        slow.path = "/download/files/*";
        slow.delay = 1500ms;
        for (int i = 0; i < count; ++i) {
            emu.queueFault(slow);
        }
    }

    HttpRequest get(const QByteArray& content) {
        const QString id = QString::fromStdString(emu.uploadFile(folder, "file.bin", content.toStdString()));
        return downloadRequest(account, id, "GET");
    }

    emulator::EmulatorFixture emu;
    FakeClock sessionClock;
    QuillbornSession account;
    std::string folder;
};

// What the transfer-thread sink received; written there, read after the exchange.
struct Received {
    std::mutex mutex;  // guards bytes
    QByteArray bytes;
};

QCoro::Task<HttpResponse> send(std::shared_ptr<HttpSession> session, HttpRequest request, CancellationToken cancel,
                               HttpStreamHandlers handlers) {
    HttpResponse response = co_await session->send(std::move(request), std::move(cancel), std::move(handlers));
    co_return response;
}

TEST(TransferThreadSession, TheSinkOnTheTransferThreadGetsExactlyTheBodyAfterTheHead) {
    TransferEnv env;
    const QByteArray content = patternBytes(3 * 1024 * 1024 + 17);
    auto received = std::make_shared<Received>();
    auto headSeen = std::make_shared<std::atomic<bool>>(false);
    auto pieceBeforeHead = std::make_shared<std::atomic<bool>>(false);
    bool sessionThreadPiece = false;
    HttpStreamHandlers handlers;
    handlers.onResponse = [headSeen](const HttpResponse&) { *headSeen = true; };
    handlers.onData = [&](QByteArrayView) { sessionThreadPiece = true; };
    handlers.onDataOnTransferThread = [received, headSeen, pieceBeforeHead](QByteArrayView piece, const TransferSink&) {
        if (!*headSeen) {
            *pieceBeforeHead = true;
        }
        const std::lock_guard lock(received->mutex);
        received->bytes.append(piece);
        return SinkAnswer::taken;
    };

    const HttpResponse response =
        runAsync(send(env.makeSession(), env.get(content), CancellationToken::none(), handlers));

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_FALSE(sessionThreadPiece);
    EXPECT_FALSE(*pieceBeforeHead);
    const std::lock_guard lock(received->mutex);
    EXPECT_EQ(received->bytes, content);
}

TEST(TransferThreadSession, CancellingDuringAStreamedDownloadThrowsCancelledAndStopsTheSink) {
    TransferEnv env;
    const QByteArray content = patternBytes(16 * 1024 * 1024);
    CancellationSource source;
    auto received = std::make_shared<std::atomic<qint64>>(0);
    HttpStreamHandlers handlers;
    handlers.onDataOnTransferThread = [received, &source](QByteArrayView piece, const TransferSink& sink) {
        if (received->fetch_add(piece.size()) == 0) {
            sink.post([&source] { source.cancel(); });
        }
        return SinkAnswer::taken;
    };

    EXPECT_THROW(runAsync(send(env.makeSession(), env.get(content), source.token(), handlers)), CancelledError);
    EXPECT_GT(received->load(), 0);
    EXPECT_LE(received->load(), content.size());
}

TEST(TransferThreadSession, InvalidatingWithAnExchangeInFlightFailsItAsCancelledAndRefusesLaterOnes) {
    TransferEnv env;
    const QByteArray content = patternBytes(8 * 1024 * 1024);
    const std::shared_ptr<HttpSession> session = env.makeSession();
    HttpStreamHandlers handlers;
    handlers.onResponse = [session](const HttpResponse&) { session->invalidateAndCancel(); };
    handlers.onDataOnTransferThread = [](QByteArrayView, const TransferSink&) { return SinkAnswer::taken; };

    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            runAsync(send(session, env.get(content), CancellationToken::none(), handlers));
            FAIL() << "attempt " << attempt << " succeeded";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::cancelled) << error.what();
            EXPECT_FALSE(error.isConnectionLevel());
        }
    }
}

TEST(TransferThreadSession, ASessionDestroyedWithAnExchangeInFlightEndsItAsCancelled) {
    TransferEnv env;
    std::shared_ptr<HttpSession> session = env.makeSession();
    HttpStreamHandlers handlers;
    handlers.onDataOnTransferThread = [](QByteArrayView, const TransferSink&) { return SinkAnswer::taken; };
    const HttpRequest request = env.get(patternBytes(64 * 1024));
    // The server holds its answer, so the exchange is still in flight when
    // the session goes, however slow the machine.
    env.holdDownloads(1);
    QCoro::Task<HttpResponse> exchange = session->send(request, CancellationToken::none(), handlers);

    session.reset();

    try {
        runAsync(std::move(exchange));
        FAIL() << "the exchange outlived its session";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::cancelled) << error.what();
    }
    EXPECT_EQ(env.sessionClock.sleeperCount(), 0u);
}

// Fails the test (and ends the process) if the watched scope has not left
// before the watchdog: a join that never returns cannot be failed otherwise.
class HangWatch {
public:
    explicit HangWatch(const char* what)
        : thread_([this, what] {
              std::unique_lock lock(mutex_);
              if (!left_.wait_for(lock, kHangWatchdog, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s did not return\n", what);
                  std::abort();
              }
          }) {}
    ~HangWatch() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        left_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;  // guards done_
    std::condition_variable left_;
    bool done_ = false;
    std::thread thread_;
};

// libcurl makes no wake-up pair for a multi handle while the process is out
// of descriptors, and says nothing. The transfer thread then cannot be woken,
// yet it still takes exchanges and stops when its session goes.
TEST(TransferThreadSession, ATransferThreadWithoutAWakeUpPairServesAndStopsWhenItsSessionGoes) {
    TransferEnv env(false);
    const QByteArray content = patternBytes(1000);
    const HttpRequest request = env.get(content);
    HttpSessionOptions options;
    options.backend = HttpBackend::transferThread;
    options.extraCaCertificatesFile.clear();
    // libcurl's one-time set-up needs descriptors of its own.
    std::make_shared<HttpSession>(options, env.sessionClock).reset();
    std::shared_ptr<HttpSession> session;
    {
        const DescriptorsUsedUp used(0);
        session = std::make_shared<HttpSession>(options, env.sessionClock);
    }

    const HttpResponse response = runAsync(send(session, request, CancellationToken::none(), HttpStreamHandlers()));
    EXPECT_EQ(response.body, content);

    const HangWatch watch("destroying the session");
    session.reset();
}

TEST(TransferThreadSession, ASinkRefusingAPieceEndsTheExchange) {
    TransferEnv env;
    HttpStreamHandlers handlers;
    handlers.onDataOnTransferThread = [](QByteArrayView, const TransferSink&) { return SinkAnswer::refused; };

    try {
        runAsync(send(env.makeSession(), env.get(patternBytes(1024 * 1024)), CancellationToken::none(), handlers));
        FAIL() << "the exchange went on";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::other) << error.what();
    }
}

// A sink that holds every other piece back lets it come again only when the
// session's thread says so; the body still arrives whole and in order.
TEST(TransferThreadSession, APieceHeldBackComesAgainOnceReleasedAndTheBodyArrivesWhole) {
    TransferEnv env;
    const QByteArray content = patternBytes(2 * 1024 * 1024 + 5);
    auto received = std::make_shared<Received>();
    auto holds = std::make_shared<std::atomic<int>>(0);
    auto released = std::make_shared<std::atomic<bool>>(false);
    HttpStreamHandlers handlers;
    handlers.onDataOnTransferThread = [received, holds, released](QByteArrayView piece, const TransferSink& sink) {
        const std::lock_guard lock(received->mutex);
        if (received->bytes.size() % 2 == 0 && !released->exchange(false)) {
            holds->fetch_add(1);
            sink.post([released, resume = sink.hold()] {
                *released = true;
                resume();
            });
            return SinkAnswer::held;
        }
        received->bytes.append(piece);
        return SinkAnswer::taken;
    };

    const HttpResponse response =
        runAsync(send(env.makeSession(), env.get(content), CancellationToken::none(), handlers));

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_GT(holds->load(), 0);
    const std::lock_guard lock(received->mutex);
    EXPECT_EQ(received->bytes, content);
}

// The emulator's certificate is signed by its test CA: trusted only when that
// CA is the session's extra CA file, besides the system's.
TEST(TransferThreadSession, TheEmulatorsCertificateIsTrustedOnlyThroughTheExtraCaFile) {
    TransferEnv env;
    const HttpRequest request = env.get(patternBytes(1000));
    HttpSessionOptions options;
    options.backend = HttpBackend::transferThread;
    options.extraCaCertificatesFile.clear();
    const auto untrusting = std::make_shared<HttpSession>(options, env.sessionClock);
    const HttpStreamHandlers none;

    try {
        runAsync(send(untrusting, request, CancellationToken::none(), none));
        FAIL() << "an unknown CA was trusted";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::secureConnectionFailed) << error.what();
    }
    const HttpResponse trusted = runAsync(send(env.makeSession(), request, CancellationToken::none(), none));
    EXPECT_EQ(trusted.body, patternBytes(1000));
}

TEST(TransferThreadSession, TheIdleLimitRunsOnTheSessionsClock) {
    TransferEnv env;
    const HttpRequest request = env.get(patternBytes(1000));
    env.holdDownloads(1);
    const std::shared_ptr<HttpSession> session = env.makeSession(15s);

    QCoro::Task<HttpResponse> exchange = send(session, request, CancellationToken::none(), HttpStreamHandlers());
    env.sessionClock.advance(15s - 1ns);
    EXPECT_EQ(env.sessionClock.sleeperCount(), 1u) << "the limit ended the exchange early";
    env.sessionClock.advance(1ns);
    EXPECT_EQ(env.sessionClock.sleeperCount(), 0u);

    try {
        runAsync(std::move(exchange));
        FAIL() << "no time-out";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timedOut) << error.what();
    }
}

// Exchanges running together share one sleeper on the session's clock, and
// each still ends at its own limit, counted from its own start.
TEST(TransferThreadSession, ParallelExchangesShareOneSleeperAndEachEndsAtItsOwnLimit) {
    TransferEnv env;
    const HttpRequest first = env.get(patternBytes(1000));
    const HttpRequest second = env.get(patternBytes(2000));
    env.holdDownloads(2);
    const std::shared_ptr<HttpSession> session = env.makeSession(15s);

    QCoro::Task<HttpResponse> early = send(session, first, CancellationToken::none(), HttpStreamHandlers());
    env.sessionClock.advance(5s);
    QCoro::Task<HttpResponse> late = send(session, second, CancellationToken::none(), HttpStreamHandlers());
    EXPECT_EQ(env.sessionClock.sleeperCount(), 1u);
    env.sessionClock.advance(10s);
    EXPECT_EQ(env.sessionClock.sleeperCount(), 1u) << "the later exchange ended at the earlier one's limit";
    env.sessionClock.advance(5s - 1ns);
    EXPECT_EQ(env.sessionClock.sleeperCount(), 1u) << "the later exchange ended early";
    env.sessionClock.advance(1ns);
    EXPECT_EQ(env.sessionClock.sleeperCount(), 0u);

    for (QCoro::Task<HttpResponse>* exchange : {&early, &late}) {
        try {
            runAsync(std::move(*exchange));
            ADD_FAILURE() << "no time-out";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::timedOut) << error.what();
        }
    }
}

TEST(TransferThreadSession, BufferedRepliesKeepTheCapFromOneExchangeToTheNext) {
    TransferEnv env;
    HttpSessionOptions options;
    options.backend = HttpBackend::transferThread;
    options.maxReplyBytes = 1000;
    options.extraCaCertificatesFile = QString::fromStdString(env.emu.caCertificatePath().string());
    const auto session = std::make_shared<HttpSession>(options, env.sessionClock);
    const HttpStreamHandlers none;

    const HttpResponse small = runAsync(send(session, env.get(patternBytes(1000)), CancellationToken::none(), none));
    EXPECT_EQ(small.body, patternBytes(1000));
    try {
        runAsync(send(session, env.get(patternBytes(1001)), CancellationToken::none(), none));
        FAIL() << "no cap";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::replyTooLarge) << error.what();
    }
    EXPECT_EQ(env.sessionClock.sleeperCount(), 0u);
}

QCoro::Task<void> sendTogether(std::shared_ptr<HttpSession> session, std::vector<HttpRequest> requests) {
    std::vector<QCoro::Task<HttpResponse>> exchanges;
    for (HttpRequest& request : requests) {
        exchanges.push_back(send(session, std::move(request), CancellationToken::none(), HttpStreamHandlers()));
    }
    for (QCoro::Task<HttpResponse>& exchange : exchanges) {
        const HttpResponse response = co_await std::move(exchange);
        EXPECT_EQ(response.statusCode, 200);
    }
}

// Parallel exchanges that end together leave their connections open for the
// next ones: a second round of as many exchanges opens no connection beyond
// the kParallel that one round may need. (The first round may need fewer, when
// one exchange ends before the last starts and lends it its connection.)
TEST(TransferThreadSession, ParallelExchangesFindTheirConnectionsKeptForTheNextRound) {
    TransferEnv env;
    const auto session = env.makeSession();
    constexpr int kParallel = 5;
    std::vector<HttpRequest> first, second;
    for (int i = 0; i < kParallel; ++i) {
        first.push_back(env.get(patternBytes(100 + i)));
        second.push_back(env.get(patternBytes(200 + i)));
    }
    const auto clientPorts = [&] {
        std::set<int> ports;
        for (const emulator::ReceivedRequest& request : env.emu.requests()) {
            if (request.method == "GET") {
                ports.insert(request.clientPort);
            }
        }
        return ports;
    };

    runAsync(sendTogether(session, std::move(first)));
    const std::set<int> afterFirst = clientPorts();
    runAsync(sendTogether(session, std::move(second)));

    ASSERT_FALSE(afterFirst.empty());
    EXPECT_LE(clientPorts().size(), size_t(kParallel)) << "the second round replaced kept connections";
}

// Exchanges one after another on one session run on the handles the earlier
// ones finished with: nothing of a HEAD (no body) or of a transfer-thread sink
// may carry over into the next exchange.
TEST(TransferThreadSession, AnExchangeAfterAHeadAndAStreamedOneGetsItsWholeBody) {
    TransferEnv env;
    const auto session = env.makeSession();
    const QByteArray content = patternBytes(70 * 1024 + 3);
    const HttpRequest get = env.get(content);
    HttpRequest head = get;
    head.method = "HEAD";
    auto sinkCalls = std::make_shared<std::atomic<int>>(0);
    HttpStreamHandlers streamed;
    streamed.onDataOnTransferThread = [sinkCalls](QByteArrayView, const TransferSink&) {
        ++*sinkCalls;
        return SinkAnswer::taken;
    };

    const HttpResponse headReply = runAsync(send(session, head, CancellationToken::none(), {}));
    const HttpResponse afterHead = runAsync(send(session, get, CancellationToken::none(), {}));
    runAsync(send(session, get, CancellationToken::none(), streamed));
    const int sinkCallsOfItsOwn = *sinkCalls;
    const HttpResponse afterStreamed = runAsync(send(session, get, CancellationToken::none(), {}));

    EXPECT_EQ(headReply.statusCode, 200);
    EXPECT_TRUE(headReply.body.isEmpty());
    EXPECT_EQ(afterHead.statusCode, 200);
    EXPECT_EQ(afterHead.body, content);
    EXPECT_GT(sinkCallsOfItsOwn, 0);
    EXPECT_EQ(*sinkCalls, sinkCallsOfItsOwn);
    EXPECT_EQ(afterStreamed.body, content);
}

// What a hand-over on the transfer thread saw; written there, read after the exchange.
struct HandedOver {
    std::thread::id thread;
    int calls = 0;
    int status = 0;
    QByteArray body;
};

TEST(TransferThreadSession, AWholeReplyIsHandedOverOnTheTransferThreadAndACancelFromThenOnChangesNothing) {
    TransferEnv env;
    const QByteArray content = patternBytes(3000);
    CancellationSource source;
    HandedOver seen;
    std::promise<void> cancelled;
    std::future<void> afterCancel = cancelled.get_future();
    HttpStreamHandlers handlers;
    handlers.onCompleteOnTransferThread = [&](const HttpResponse& reply) {
        seen.thread = std::this_thread::get_id();
        ++seen.calls;
        seen.status = reply.statusCode;
        seen.body = reply.body;
        // The caller cancels while the reply is in the handler's hands.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                source.cancel();
                cancelled.set_value();
            },
            Qt::QueuedConnection);
        afterCancel.wait();
    };

    const HttpResponse response = runAsync(send(env.makeSession(), env.get(content), source.token(), handlers));

    EXPECT_TRUE(source.token().isCancelled());
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, content);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(seen.body, content);
}

TEST(TransferThreadSession, AReplyCutShortIsNotHandedOverAndTheNextWholeOneIs) {
    TransferEnv env;
    const std::shared_ptr<HttpSession> session = env.makeSession();
    const QByteArray content = patternBytes(50'000);
    const HttpRequest get = env.get(content);
    emulator::Fault cut;
    cut.method = "GET";
    cut.path = "/download/files/*";
    cut.dropAfterBodyBytes = 1000;
    env.emu.queueFault(cut);
    HandedOver seen;
    HttpStreamHandlers handlers;
    handlers.onCompleteOnTransferThread = [&seen](const HttpResponse& reply) {
        ++seen.calls;
        seen.body = reply.body;
    };

    EXPECT_THROW(runAsync(send(session, get, CancellationToken::none(), handlers)), HttpError);
    EXPECT_EQ(seen.calls, 0);
    const HttpResponse whole = runAsync(send(session, get, CancellationToken::none(), handlers));
    EXPECT_EQ(whole.body, content);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.body, content);
}

// The most GETs the emulator was serving at one moment.
int peakGetsAtOnce(const std::vector<emulator::ReceivedRequest>& requests) {
    std::vector<std::pair<std::chrono::system_clock::time_point, int>> edges;
    for (const emulator::ReceivedRequest& request : requests) {
        if (request.method == "GET") {
            edges.emplace_back(request.time, +1);
            edges.emplace_back(request.answered, -1);
        }
    }
    std::sort(edges.begin(), edges.end());  // an end before a start at the same instant
    int current = 0;
    int peak = 0;
    for (const auto& [when, step] : edges) {
        peak = std::max(peak, current += step);
    }
    return peak;
}

// A GET of `content` stored under a name of its own.
HttpRequest getOf(TransferEnv& env, const std::string& name, const QByteArray& content) {
    const QString id = QString::fromStdString(env.emu.uploadFile(env.folder, name, content.toStdString()));
    return downloadRequest(env.account, id, "GET");
}

QCoro::Task<std::vector<HttpResponse>> sendAllAtOnce(std::shared_ptr<HttpSession> session,
                                                     std::vector<HttpRequest> requests) {
    std::vector<QCoro::Task<HttpResponse>> exchanges;
    for (HttpRequest& request : requests) {
        exchanges.push_back(send(session, std::move(request), CancellationToken::none(), HttpStreamHandlers()));
    }
    std::vector<HttpResponse> responses;
    for (QCoro::Task<HttpResponse>& exchange : exchanges) {
        responses.push_back(co_await std::move(exchange));
    }
    co_return responses;
}

// Exchanges beyond the limit wait on the transfer thread and start as others
// end: the server never serves more at once, and each gets its own body.
TEST(TransferThreadSession, ALimitOfRunningExchangesHoldsAtTheServerAndEveryExchangeGetsItsBody) {
    TransferEnv env;
    const auto session = env.makeSession();
    ASSERT_TRUE(session->limitRunningExchanges(2));
    std::vector<HttpRequest> requests;
    std::vector<QByteArray> contents;
    for (int i = 0; i < 6; ++i) {
        contents.push_back(patternBytes(500 + i));
        requests.push_back(getOf(env, "limited-" + std::to_string(i) + ".bin", contents.back()));
    }
    // Slow answers: without the limit all six would be served together.
    emulator::Fault slow;
    slow.method = "GET";
    slow.path = "/download/files/*";
    slow.delay = 150ms;
    slow.times = 6;
    env.emu.queueFault(slow);

    const std::vector<HttpResponse> responses = runAsync(sendAllAtOnce(session, std::move(requests)));

    ASSERT_EQ(responses.size(), contents.size());
    for (size_t i = 0; i < responses.size(); ++i) {
        EXPECT_EQ(responses[i].statusCode, 200);
        EXPECT_EQ(responses[i].body, contents[i]) << i;
    }
    EXPECT_EQ(peakGetsAtOnce(env.emu.requests()), 2);
    std::set<int> ports;
    for (const emulator::ReceivedRequest& request : env.emu.requests()) {
        if (request.method == "GET") {
            ports.insert(request.clientPort);
        }
    }
    EXPECT_LE(ports.size(), 2u) << "a waiting exchange opened a connection of its own";
}

// An exchange still waiting for its turn when it is cancelled ends as
// cancelled without ever reaching the server; the running one is unaffected.
TEST(TransferThreadSession, AnExchangeCancelledWhileWaitingForItsTurnNeverReachesTheServer) {
    TransferEnv env;
    const auto session = env.makeSession();
    ASSERT_TRUE(session->limitRunningExchanges(1));
    const QByteArray firstContent = patternBytes(700);
    const HttpRequest first = getOf(env, "running.bin", firstContent);
    const HttpRequest second = getOf(env, "waiting.bin", patternBytes(800));
    env.holdDownloads(1);
    CancellationSource source;

    QCoro::Task<HttpResponse> running = send(session, first, CancellationToken::none(), HttpStreamHandlers());
    QCoro::Task<HttpResponse> waiting = send(session, second, source.token(), HttpStreamHandlers());
    source.cancel();

    EXPECT_THROW(runAsync(std::move(waiting)), CancelledError);
    const HttpResponse response = runAsync(std::move(running));
    EXPECT_EQ(response.body, firstContent);
    int gets = 0;
    for (const emulator::ReceivedRequest& request : env.emu.requests()) {
        gets += request.method == "GET" ? 1 : 0;
    }
    EXPECT_EQ(gets, 1);
}

// Bodies up to 64 KiB go out with the request's head, larger ones are read in
// after it: either way the server gets the method asked for, the whole body,
// and the content type the request named or none (never one of libcurl's).
TEST(TransferThreadSession, ABodyArrivesWholeUnderItsOwnMethodAndTypeWhateverItsSize) {
    struct Case {
        QByteArray method;
        int size;
        QByteArray contentType;  // empty: the request names none
    };
    const std::vector<Case> cases = {
        {"PUT", 0, ""},
        {"PUT", 4096, "application/octet-stream"},
        {"POST", 300, "application/json"},
        {"POST", 4096, ""},
        {"PATCH", 64 * 1024 - 1, ""},
        {"PUT", 64 * 1024, ""},
        {"POST", 200 * 1024, "application/octet-stream"},
    };
    TransferEnv env;
    const auto session = env.makeSession();
    for (const Case& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.url = QUrl(env.account.apiURL + QStringLiteral("/nowhere/") + QString::number(c.size));
        if (!c.contentType.isEmpty()) {
            request.headers.append(HttpHeader{"Content-Type", c.contentType});
        }
        request.body = patternBytes(c.size);
        runAsync(send(session, request, CancellationToken::none(), {}));
    }

    const std::vector<emulator::ReceivedRequest> received = env.emu.requests();
    ASSERT_EQ(received.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const emulator::ReceivedRequest& got = received[i];
        EXPECT_EQ(got.method, c.method.toStdString()) << i;
        EXPECT_EQ(got.header("Content-Length"), std::to_string(c.size)) << i;
        EXPECT_EQ(got.bodySize, c.size) << i;
        EXPECT_EQ(got.header("Content-Type"), c.contentType.toStdString()) << i;
        EXPECT_FALSE(got.hasHeader("Expect")) << i;
    }
}

}  // namespace transfer_thread_session_test
}  // namespace quillborn
