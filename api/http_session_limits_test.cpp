// The HTTP session's own rules against the emulator: time-outs, reply size
// cap, redirects that leave the origin, the extra trusted CA, cancellation.

#include "api/backup_clients_api.h"
#include "api/http_session.h"
#include "api/testing/api_test_bed.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace quillborn {
namespace {

const std::string kClientsPath = "/api/v4.3/backup/clients";

QCoro::Task<BackupClientsResponse> listClients(std::shared_ptr<APIClient> client, CancellationToken cancel = {}) {
    co_return co_await BackupClientsAPI(client).list(cancel);
}

HttpRequest plainGet(const ApiTestBed& bed, const std::string& path) {
    HttpRequest request;
    request.url = QUrl(QString::fromStdString(bed.emu.baseUrl() + path));
    request.setHeader("Authorization", "Bearer " + QByteArray::fromStdString(bed.emu.accessToken()));
    return request;
}

struct TimeoutCase {
    const char* name;
    std::chrono::milliseconds idle;
    std::chrono::milliseconds exchange;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionTimeouts : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(SessionTimeouts, MapToTimedOutWhichIsConnectionLevel) {
    const TimeoutCase c = GetParam();
    ApiTestBed bed;
    emulator::Fault slow;
    slow.method = "GET";
    slow.path = kClientsPath;
    slow.delay = 1500ms;
    bed.emu.queueFault(slow);
    HttpSessionOptions options;
    options.idleTimeout = c.idle;
    options.exchangeTimeout = c.exchange;
    HttpSession session(options);

    try {
        bed.run(session.send(plainGet(bed, kClientsPath)));
        FAIL() << "no time-out";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timedOut) << error.what();
        EXPECT_TRUE(error.isConnectionLevel());
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, SessionTimeouts,
                         ::testing::Values(TimeoutCase{"idle", 150ms, 30s}, TimeoutCase{"exchange", 30s, 150ms}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionCancellation, CancellingAnExchangeInFlightThrowsCancelledNotAFailure) {
    ApiTestBed bed;
    emulator::Fault slow;
    slow.method = "GET";
    slow.path = kClientsPath;
    slow.delay = 1000ms;
    bed.emu.queueFault(slow);
    CancellationSource source;
    QTimer::singleShot(50ms, [&] { source.cancel(); });

    EXPECT_THROW(bed.run(listClients(bed.client, source.token())), CancelledError);
    EXPECT_TRUE(bed.waits.empty());
}

TEST(SessionCancellation, InvalidatingASessionFailsItsExchangesAsCancelledWhichIsNotConnectionLevel) {
    ApiTestBed bed;
    emulator::Fault slow;
    slow.method = "GET";
    slow.path = kClientsPath;
    slow.delay = 1000ms;
    bed.emu.queueFault(slow);
    auto session = std::make_shared<HttpSession>();
    QTimer::singleShot(50ms, [&] { session->invalidateAndCancel(); });

    try {
        bed.run(session->send(plainGet(bed, kClientsPath)));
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
    for (int i = 0; i < 3; ++i) {
        bed.emu.createBackupClient("client-" + std::to_string(i), "Computer number " + std::to_string(i));
    }
    bed.emu.clearRequests();

    try {
        bed.run(listClients(bed.client));
        FAIL();
    } catch (const APIError& error) {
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
        bed.run(listClients(bed.client));
        FAIL();
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::http);
        EXPECT_EQ(error.statusCode(), 302);
    }
    EXPECT_EQ(bed.emu.requests().size(), 1u);
}

TEST(SessionRedirects, ARedirectWithinTheOriginIsFollowedWithTheSameCredentials) {
    ApiTestBed bed;
    bed.emu.createBackupClient("c1", "Mac");
    bed.emu.clearRequests();
    emulator::Fault redirect;
    redirect.method = "GET";
    redirect.path = "/api/v4.3/old/clients";
    redirect.status = 301;
    redirect.headers["Location"] = kClientsPath;
    bed.emu.queueFault(redirect);

    const auto response = bed.run([](std::shared_ptr<APIClient> c) -> QCoro::Task<BackupClientsResponse> {
        co_return co_await c->get<BackupClientsResponse>("/old/clients");
    }(bed.client));

    EXPECT_EQ(response.clients.size(), 1);
    const auto followed = bed.requests("GET", kClientsPath);
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0].header("Authorization"), "Bearer " + bed.emu.accessToken());
}

TEST(SessionTls, TheEmulatorsTestCaIsTrustedOnlyWhenConfigured) {
    ApiTestBed trusted(true);
    EXPECT_NO_THROW(trusted.run(listClients(trusted.client)));

    ApiTestBed untrusted(true);
    HttpSessionOptions plain = APIClient::defaultSessionOptions();
    plain.extraCaCertificatesFile.clear();
    auto client = APIClient::create(std::make_shared<HttpSession>(plain), [&] { return untrusted.session; },
                                    untrusted.clock);
    try {
        untrusted.run(listClients(client));
        FAIL();
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::transport) << error.what();
    }
    EXPECT_TRUE(untrusted.emu.requests().empty());
}

TEST(SessionTls, AnUnreadableCaFileFailsEveryExchangeInsteadOfTrustingLess) {
    HttpSessionOptions options;
    options.extraCaCertificatesFile = QStringLiteral("/nonexistent/ca.pem");
    HttpSession session(options);
    ApiTestBed bed(true);
    try {
        bed.run(session.send(plainGet(bed, kClientsPath)));
        FAIL();
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::secureConnectionFailed);
    }
}

}  // namespace
}  // namespace quillborn
