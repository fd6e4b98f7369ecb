// The HTTP session's own rules against the emulator: time-outs, reply size
// cap, redirects that leave the origin, the extra trusted CA, cancellation.

#include "api/backup_clients_api.h"
#include "api/http_session.h"
#include "api/testing/api_test_bed.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace quillborn {
namespace http_session_limits_test {

// The full path as the emulator sees it. Calls through APIClient give only the part after the
// version prefix: "/old/clients" further down arrives as "/api/v4.3/old/clients".
const std::string kClientsPath = "/api/v4.3/backup/clients";
// A named object, so that a co_await expression such as the one in the same-origin redirect test
// can pass it without making a temporary.
const CancellationToken kNotCancelled = CancellationToken::none();
const HttpStreamHandlers kNoStreaming;

// The client comes in by value, so the coroutine frame holds its own reference while the call is
// suspended.
QCoro::Task<BackupClientsResponse> listClients(std::shared_ptr<APIClient> client, CancellationToken cancel) {
    co_return co_await BackupClientsAPI(client).list(cancel);
}

// Matches only a GET of the client list. The delay must outlast what the test does meanwhile, such
// as the 50 ms timers below against a reply held for 1000 ms.
emulator::Fault slowClientList(std::chrono::milliseconds delay) {
    emulator::Fault slow;
    slow.method = "GET";
    slow.path = kClientsPath;
    slow.delay = delay;
    return slow;
}

// The exchange is moved in because a task has one owner. FAIL() returns from the enclosing
// function, which therefore has to be void, and an exception other than HttpError passes through
// and fails the test itself.
void expectTimedOut(ApiTestBed& bed, QCoro::Task<HttpResponse> exchange) {
    try {
        bed.run(std::move(exchange));
        FAIL() << "no time-out";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timedOut) << error.what();
        EXPECT_TRUE(error.isConnectionLevel());
    }
}

// These requests go straight to a session without an APIClient, so the absolute URL and the bearer
// header have to be put in here.
HttpRequest plainGet(const ApiTestBed& bed, const std::string& path) {
    HttpRequest request;
    request.url = QUrl(QString::fromStdString(bed.emu.baseUrl() + path));
    request.setHeader("Authorization", "Bearer " + QByteArray::fromStdString(bed.emu.accessToken()));
    return request;
}

// Both limits run on the session's clock: the emulator holds the reply back
// while the test moves that clock to just before, then onto, the limit.
struct LimitCase {
    const char* name;
    std::chrono::milliseconds idle;
    std::chrono::milliseconds whole;
    // Must be the smaller of the two above: 15 s and 30 s give 15 s, 60 s and 30 s give 30 s.
    std::chrono::milliseconds limit;  // the one that ends the exchange
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LimitCase; without it a failing case is printed as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionTimeouts : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SessionTimeouts, EndTheExchangeOnTheSessionsClockAsTimedOutWhichIsConnectionLevel) {
    const LimitCase c = GetParam();
    ApiTestBed bed;
    bed.emu.queueFault(slowClientList(1500ms));
    HttpSessionOptions options;
    options.idleTimeout = c.idle;
    options.exchangeTimeout = c.whole;
    HttpSession session(options, bed.sessionClock);

    // A QCoro task starts running when it is called, so the exchange is already under way, and its
    // limit waiting on the clock, before the clock is moved.
    QCoro::Task<HttpResponse> exchange = session.send(plainGet(bed, kClientsPath), kNotCancelled, kNoStreaming);
    // For a 15 s limit this stops at 14.999999999 s, where the exchange must still be waiting; the
    // last nanosecond then lands exactly on the limit.
    bed.sessionClock.advance(c.limit - 1ns);
    EXPECT_EQ(bed.sessionClock.sleeperCount(), 1u) << "the limit ended the exchange early";
    bed.sessionClock.advance(1ns);
    EXPECT_EQ(bed.sessionClock.sleeperCount(), 0u);

    // Awaited only now, because the clock had to move while the exchange was pending; the task
    // keeps the outcome until then.
    expectTimedOut(bed, std::move(exchange));
}

// In each case the other limit lies later (30 s after 15 s, 60 s after 30 s), so only the named
// one can end the exchange. The names become part of the test names and must stay unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Limits, SessionTimeouts,
                         ::testing::Values(LimitCase{"idle", 15s, 30s, 15s}, LimitCase{"exchange", 60s, 30s, 30s}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionTimeouts, AFinishedExchangeLeavesNothingWaitingOnTheSessionsClock) {
    ApiTestBed bed;
    HttpSession session(APIClient::defaultSessionOptions(), bed.sessionClock);

    const HttpResponse response = bed.run(session.send(plainGet(bed, kClientsPath), kNotCancelled, kNoStreaming));

    EXPECT_EQ(response.statusCode, 200);
    // A sleeper left here would mean that a time limit outlived the exchange it was watching.
    EXPECT_EQ(bed.sessionClock.sleeperCount(), 0u);
}

TEST(SessionCancellation, CancellingAnExchangeInFlightThrowsCancelledNotAFailure) {
    ApiTestBed bed;
    bed.emu.queueFault(slowClientList(1000ms));
    CancellationSource source;
    // The timer can fire only once bed.run turns the event loop, by which time the request is in
    // flight. It captures by reference, so the source has to outlive the run.
    QTimer::singleShot(50ms, [&] { source.cancel(); });

    EXPECT_THROW(bed.run(listClients(bed.client, source.token())), CancelledError);
    // No recorded wait means that the client did not pause for another attempt after the cancel.
    EXPECT_TRUE(bed.waits.empty());
}

TEST(SessionCancellation, InvalidatingASessionFailsItsExchangesAsCancelledWhichIsNotConnectionLevel) {
    ApiTestBed bed;
    bed.emu.queueFault(slowClientList(1000ms));
    // The session is used directly, so the HttpError arrives as thrown and not as the APIError a
    // client makes of it.
    auto session = std::make_shared<HttpSession>(APIClient::defaultSessionOptions(), bed.sessionClock);
    QTimer::singleShot(50ms, [&] { session->invalidateAndCancel(); });

    try {
        bed.run(session->send(plainGet(bed, kClientsPath), kNotCancelled, kNoStreaming));
        FAIL();
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::cancelled);
        EXPECT_FALSE(error.isConnectionLevel());
    }
}

TEST(SessionReplyCap, AReplyOverTheCapIsADecodingFailureAndNotRetried) {
    HttpSessionOptions small = APIClient::defaultSessionOptions();
    small.maxReplyBytes = 64;
    ApiTestBed bed(false, small);
    // Three clients hold 3 x (8 + 17) = 75 characters of text, already more than the 64-byte cap
    // before any JSON around them.
    for (int i = 0; i < 3; ++i) {
        bed.emu.createBackupClient("client-" + std::to_string(i), "Computer number " + std::to_string(i));
    }
    // Drops what was recorded so far, so that the count below covers only the listing.
    bed.emu.clearRequests();

    try {
        bed.run(listClients(bed.client, kNotCancelled));
        FAIL();
    } catch (const APIError& error) {
        // The client reports the session's replyTooLarge as a decoding failure; the cap's value in
        // the text shows which limit was hit.
        EXPECT_EQ(error.kind(), APIError::Kind::decoding) << error.what();
        EXPECT_TRUE(error.underlying().contains("larger than 64 bytes")) << error.what();
    }
    EXPECT_EQ(bed.requests("GET", kClientsPath).size(), 1u);
    EXPECT_TRUE(bed.waits.empty());
}

TEST(SessionRedirects, ARedirectToAnotherOriginIsNotFollowed) {
    ApiTestBed bed;
    emulator::Fault redirect;
    redirect.method = "GET";
    redirect.path = kClientsPath;
    redirect.status = 302;
    // Same server, other host name: another origin.
    redirect.headers["Location"] = "http://localhost:" + std::to_string(bed.emu.server().port()) + kClientsPath;
    bed.emu.queueFault(redirect);

    try {
        bed.run(listClients(bed.client, kNotCancelled));
        FAIL();
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::http);
        EXPECT_EQ(error.statusCode(), 302);
    }
    // Counts requests to any path. The other host name leads to the same server, so a followed
    // redirect would show up here as a second request.
    EXPECT_EQ(bed.emu.requests().size(), 1u);
}

TEST(SessionRedirects, ARedirectWithinTheOriginIsFollowedWithTheSameCredentials) {
    ApiTestBed bed;
    bed.emu.createBackupClient("c1", "Mac");
    bed.emu.clearRequests();
    emulator::Fault redirect;
    redirect.method = "GET";
    // Differs from the target path, so the request found under kClientsPath below can only be the
    // followed one.
    redirect.path = "/api/v4.3/old/clients";
    redirect.status = 301;
    // A Location without scheme and host resolves against the request's own URL and so stays on
    // its origin.
    redirect.headers["Location"] = kClientsPath;
    bed.emu.queueFault(redirect);

    // The client is a parameter and not a capture: parameters are copied into the coroutine frame,
    // while captures stay in the lambda object, which the frame does not keep alive.
    const auto response = bed.run([](std::shared_ptr<APIClient> c) -> QCoro::Task<BackupClientsResponse> {
        const QList<QueryItem> noQuery;
        const CallOptions options;
        co_return co_await c->get<BackupClientsResponse>("/old/clients", noQuery, options, kNotCancelled);
    }(bed.client));

    EXPECT_EQ(response.clients.size(), 1);
    const auto followed = bed.requests("GET", kClientsPath);
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0].header("Authorization"), "Bearer " + bed.emu.accessToken());
}

TEST(SessionTls, TheEmulatorsTestCaIsTrustedOnlyWhenConfigured) {
    ApiTestBed trusted(true);
    EXPECT_NO_THROW(trusted.run(listClients(trusted.client, kNotCancelled)));

    // A bed of its own, so that the request count at the end is not mixed with the successful call
    // above.
    ApiTestBed untrusted(true);
    HttpSessionOptions plain = APIClient::defaultSessionOptions();
    // The default comes from QUILLBORN_EXTRA_CA_FILE, so it has to be cleared to leave just the
    // system's certificates.
    plain.extraCaCertificatesFile.clear();
    auto client = APIClient::create(untrusted.transport, std::make_shared<HttpSession>(plain, untrusted.sessionClock),
                                    untrusted.clock);
    try {
        untrusted.run(listClients(client, kNotCancelled));
        FAIL();
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::transport) << error.what();
    }
    // The handshake fails before any HTTP is sent, so neither the request nor its bearer token
    // reaches the emulator.
    EXPECT_TRUE(untrusted.emu.requests().empty());
}

TEST(SessionTls, AnUnreadableCaFileFailsEveryExchangeInsteadOfTrustingLess) {
    HttpSessionOptions options;
    options.extraCaCertificatesFile = QStringLiteral("/nonexistent/ca.pem");
    ApiTestBed bed(true);
    // Making the session does not throw for the bad file; the failure appears with the first
    // exchange.
    HttpSession session(options, bed.sessionClock);
    try {
        bed.run(session.send(plainGet(bed, kClientsPath), kNotCancelled, kNoStreaming));
        FAIL();
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::secureConnectionFailed);
    }
}

}  // namespace http_session_limits_test
}  // namespace quillborn
