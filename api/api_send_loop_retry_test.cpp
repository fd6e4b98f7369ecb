// The send loop against the emulator: back-off waits on the fake clock,
// status mapping, one refresh on 401, session resets on connection failures.

#include "api/backup_clients_api.h"
#include "api/policy_api.h"
#include "api/testing/api_test_bed.h"

#include <gtest/gtest.h>

#include <QTcpServer>

using namespace std::chrono_literals;

namespace quillborn {
namespace api_send_loop_retry_test {

const CancellationToken kNotCancelled = CancellationToken::none();

// The emulator matches on the full path, while APIError::endpoint() leaves out the "/api/v4.3"
// prefix, so the checks below compare it with "/backup/policy".
const std::string kPolicyPath = "/api/v4.3/backup/policy";

// Taking the client by value puts a reference in the coroutine frame, so it stays alive while the
// fetch is suspended. The temporary PolicyAPI lives until the awaited expression ends.
QCoro::Task<PolicyDTO> fetchPolicy(std::shared_ptr<APIClient> client) {
    co_return co_await PolicyAPI(client).fetch(kNotCancelled);
}

// Runs the task to its end and hands back the APIError it threw. An exception of another type
// passes through and fails the calling test.
APIError runExpectingAPIError(ApiTestBed& bed, QCoro::Task<PolicyDTO> task) {
    try {
        bed.run(std::move(task));
    } catch (const APIError& error) {
        return error;
    }
    // ADD_FAILURE records the failure and carries on, which a function returning a value needs;
    // the error returned below just fills that return, and the caller's checks still run on it.
    ADD_FAILURE() << "expected an APIError";
    return APIError::encoding(QString());
}

// Four tries have three gaps between them: 503, 1 s, 503, 2 s, 503, 4 s, and the fourth 503 is
// reported without another wait.
TEST(SendLoopRetry, ServerErrorsAreRetriedAfterOneTwoAndFourSecondsThenReported) {
    ApiTestBed bed;
    bed.emu.queueStatuses("GET", kPolicyPath, {503, 503, 503, 503});

    const APIError error = runExpectingAPIError(bed, fetchPolicy(bed.client));

    EXPECT_EQ(error.kind(), APIError::Kind::http);
    EXPECT_EQ(error.statusCode(), 503);
    EXPECT_EQ(error.endpoint(), "/backup/policy");
    EXPECT_EQ(bed.waits, (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s}));
    EXPECT_EQ(bed.requests("GET", kPolicyPath).size(), 4u);
}

TEST(SendLoopRetry, OneServerErrorThenSuccessReturnsTheReplyAfterOneSecond) {
    ApiTestBed bed;
    bed.emu.server().setPolicy(bed.emu.sub(), R"({"MaxUploadSpeed":"8000"})");
    // A queued status is used up by one request, so the second try gets the policy stored above.
    bed.emu.queueStatuses("GET", kPolicyPath, {500});

    const PolicyDTO policy = bed.run(fetchPolicy(bed.client));

    EXPECT_EQ(policy.MaxUploadSpeed, QStringLiteral("8000"));
    EXPECT_EQ(bed.waits, (std::vector<std::chrono::nanoseconds>{1s}));
    // The one wait of 1 s leaves the fake clock at 1001 s, so the bed's clock stood at 1000 s
    // before the call.
    EXPECT_EQ(bed.clock.monotonic(), 1001s);
}

// One row of the table: the status sent and what the error must say. notFound has its own column
// because 404 shares Kind::http with 429 and 400.
struct ImmediateFailure {
    int status;
    APIError::Kind kind;
    bool notFound;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ImmediateFailure; without it a failing row would be printed as raw bytes.
void PrintTo(const ImmediateFailure& c, std::ostream* os) {
    *os << "status " << c.status;
}

class SendLoopStatusMapping : public ::testing::TestWithParam<ImmediateFailure> {};

TEST_P(SendLoopStatusMapping, IsReportedAtOnceWithoutRetry) {
    const ImmediateFailure c = GetParam();
    ApiTestBed bed;
    // Just one failure is queued, so a mistaken retry would get a normal reply and the missing
    // APIError would fail the test.
    bed.emu.queueStatuses("GET", kPolicyPath, {c.status});

    const APIError error = runExpectingAPIError(bed, fetchPolicy(bed.client));

    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.isNotFound(), c.notFound);
    // Comparing each predicate with the status checks it in both directions: isOutOfSpace() must
    // be true for 507 and false for the other rows.
    EXPECT_EQ(error.isOutOfSpace(), c.status == 507);
    EXPECT_EQ(error.isConflict(), c.status == 409);
    EXPECT_EQ(error.isPermissionDenied(), c.status == 403);
    EXPECT_EQ(error.endpoint(), "/backup/policy");
    EXPECT_TRUE(bed.waits.empty());
    EXPECT_EQ(bed.requests("GET", kPolicyPath).size(), 1u);
}

// The generator names the cases Status507, Status409 and so on. GoogleTest demands unique names,
// so a status can appear in one row only.
INSTANTIATE_TEST_SUITE_P(Statuses, SendLoopStatusMapping,
                         ::testing::Values(ImmediateFailure{507, APIError::Kind::outOfRemoteSpace, false},
                                           ImmediateFailure{409, APIError::Kind::conflict, false},
                                           ImmediateFailure{403, APIError::Kind::permissionDenied, false},
                                           ImmediateFailure{404, APIError::Kind::http, true},
                                           ImmediateFailure{429, APIError::Kind::http, false},
                                           ImmediateFailure{400, APIError::Kind::http, false}),
                         [](const auto& info) { return "Status" + std::to_string(info.param.status); });

TEST(SendLoopRetry, HttpErrorKeepsTheBodyTextAndNamesBinaryBodiesBySize) {
    ApiTestBed bed;
    emulator::Fault text;
    text.method = "GET";
    text.path = kPolicyPath;
    text.status = 404;
    text.body = "{\"error\":\"gone\"}";
    bed.emu.queueFault(text);
    // The copy keeps the method and path, leaving just the status and body to change.
    emulator::Fault binary = text;
    binary.status = 418;
    // The length is given because the third byte is zero: built from the bare literal, the string
    // would stop after two bytes. 0xff cannot occur in UTF-8, so these bytes are not text.
    binary.body = std::string("\xff\xfe\x00\x01\x80\x81\x82\x83\xc0\xc1\xf5\xf6", 12);
    bed.emu.queueFault(binary);

    // Faults are served in queue order, so this call gets the 404 and the next one the 418.
    const APIError first = runExpectingAPIError(bed, fetchPolicy(bed.client));
    const APIError second = runExpectingAPIError(bed, fetchPolicy(bed.client));

    EXPECT_EQ(first.description(), "HTTP 404 on /backup/policy: {\"error\":\"gone\"}");
    EXPECT_EQ(second.body(), "<binary 12B>");
}

TEST(SendLoopRefresh, A401RefreshesOnceAndTheRetriedRequestCarriesTheNewToken) {
    ApiTestBed bed;
    // Read before the refresh replaces it, so that the first request's header can be checked
    // afterwards.
    const std::string oldToken = bed.emu.accessToken();
    bed.emu.server().expireAccessTokens(bed.emu.sub());
    int refreshes = 0;
    bed.transport->onUnauthorized = [&]() -> QCoro::Task<void> {
        ++refreshes;
        const auto fresh = bed.emu.server().issueTokens(bed.emu.sub());
        // send() asks for the session again on its second pass, so storing the token here is
        // enough for the rebuilt request to carry it.
        bed.session->accessToken = QString::fromStdString(fresh.accessToken);
        co_return;
    };

    bed.run(fetchPolicy(bed.client));

    EXPECT_EQ(refreshes, 1);
    const auto seen = bed.requests("GET", kPolicyPath);
    // An ASSERT, because the lines below index both elements.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + oldToken);
    EXPECT_EQ(seen[0].status, 401);
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer " + bed.session->accessToken.toStdString());
    EXPECT_EQ(seen[1].status, 200);
}

TEST(SendLoopRefresh, A401AfterTheRefreshFailsWithoutASecondRefresh) {
    ApiTestBed bed;
    // These 401s are queued, so they come whatever token is sent, and the hook can leave the
    // session as it is.
    bed.emu.queueStatuses("GET", kPolicyPath, {401, 401});
    int refreshes = 0;
    bed.transport->onUnauthorized = [&]() -> QCoro::Task<void> {
        ++refreshes;
        co_return;
    };

    const APIError error = runExpectingAPIError(bed, fetchPolicy(bed.client));

    EXPECT_EQ(error.kind(), APIError::Kind::unauthorized);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(bed.requests("GET", kPolicyPath).size(), 2u);
}

TEST(SendLoopRefresh, A401WithoutHookFailsAfterOneTry) {
    ApiTestBed bed;
    // onUnauthorized stays empty here, which makes the first 401 the final reply.
    bed.emu.queueStatuses("GET", kPolicyPath, {401});

    const APIError error = runExpectingAPIError(bed, fetchPolicy(bed.client));

    EXPECT_EQ(error.description(), "Unauthorized on /backup/policy");
    EXPECT_EQ(bed.requests("GET", kPolicyPath).size(), 1u);
}

TEST(SendLoopRefresh, ARefreshThatThrowsEndsTheCallWithTheHooksError) {
    ApiTestBed bed;
    bed.emu.queueStatuses("GET", kPolicyPath, {401});
    bed.transport->onUnauthorized = []() -> QCoro::Task<void> {
        throw std::runtime_error("refresh token revoked");
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // task and comes out where the hook is awaited.
        co_return;
    };

    // EXPECT_THROW checks the type alone, so the inner catch compares the message and rethrows for
    // the outer check.
    EXPECT_THROW(
        {
            try {
                bed.run(fetchPolicy(bed.client));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "refresh token revoked");
                throw;
            }
        },
        std::runtime_error);
}

TEST(SendLoopRefresh, SigningOutDuringTheRefreshGivesUnauthorized) {
    ApiTestBed bed;
    bed.emu.queueStatuses("GET", kPolicyPath, {401});
    bed.transport->onUnauthorized = [&]() -> QCoro::Task<void> {
        // After the hook, send() finds no session and throws RequestRefused::signedOut, which the
        // client reports as unauthorized.
        bed.session.reset();
        co_return;
    };

    EXPECT_EQ(runExpectingAPIError(bed, fetchPolicy(bed.client)).kind(), APIError::Kind::unauthorized);
}

// The transport runs the whole exchange again after a refresh, and the retry loop is inside that
// exchange, so its count starts over. The first run makes three requests with waits of 1 s and 2
// s; the second makes four with 1 s, 2 s and 4 s, seven in all.
TEST(SendLoopRefresh, A401OnTheThirdTryStillRefreshesAndStartsAFreshRunOfFourTries) {
    ApiTestBed bed;
    bed.emu.queueStatuses("GET", kPolicyPath, {503, 503, 401, 503, 503, 503, 503});
    int refreshes = 0;
    bed.transport->onUnauthorized = [&]() -> QCoro::Task<void> {
        ++refreshes;
        co_return;
    };

    const APIError error = runExpectingAPIError(bed, fetchPolicy(bed.client));

    EXPECT_EQ(error.statusCode(), 503);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(bed.waits, (std::vector<std::chrono::nanoseconds>{1s, 2s, 1s, 2s, 4s}));
    EXPECT_EQ(bed.requests("GET", kPolicyPath).size(), 7u);
}

TEST(SendLoopConnection, UnreachableServerResetsOnceThenWaitsTwoAndFourSeconds) {
    ApiTestBed bed;
    // Listening without a port number lets the system pick a free one; closing the probe then
    // leaves a port that refuses connections.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    // Plain http is accepted for the token here because the host is a loopback address.
    bed.session->apiURL = QStringLiteral("http://127.0.0.1:%1/api/v4.3").arg(closedPort);
    const auto firstSession = bed.client->urlSession();

    const APIError error = runExpectingAPIError(bed, fetchPolicy(bed.client));

    EXPECT_EQ(error.kind(), APIError::Kind::transport);
    // The first failure is answered by the session reset instead of the 1 s wait; the later ones
    // wait 2 s and 4 s.
    EXPECT_EQ(bed.waits, (std::vector<std::chrono::nanoseconds>{2s, 4s}));
    EXPECT_NE(bed.client->urlSession(), firstSession);
    EXPECT_TRUE(firstSession->isInvalidated());
}

TEST(SendLoopConnection, AServerErrorBetweenDroppedConnectionsAllowsASecondReset) {
    ApiTestBed bed;
    emulator::Fault drop;
    drop.method = "GET";
    drop.path = kPolicyPath;
    // Zero drops the connection before any byte of the body is sent.
    drop.dropAfterBodyBytes = 0;
    bed.emu.queueFault(drop);
    bed.emu.queueStatuses("GET", kPolicyPath, {503});
    bed.emu.queueFault(drop);

    const auto firstSession = bed.client->urlSession();

    // The policy is not needed: returning without an exception shows that the fourth request
    // succeeded. Had the second drop not been met by a reset, another wait would show up below.
    bed.run(fetchPolicy(bed.client));

    // drop -> reset, at once: 503 at attempt 1 -> 2 s; drop -> reset again, at once: 200.
    EXPECT_EQ(bed.waits, (std::vector<std::chrono::nanoseconds>{2s}));
    EXPECT_EQ(bed.requests("GET", kPolicyPath).size(), 4u);
    EXPECT_TRUE(firstSession->isInvalidated());
}

TEST(SendLoopCancellation, CancellingDuringABackoffWaitEndsWithTheCancellationError) {
    ApiTestBed bed;
    bed.emu.queueStatuses("GET", kPolicyPath, {503});
    CancellationSource source;
    // Cancels at the moment the back-off wait begins, so the cancellation falls between two tries.
    bed.onSleep = [&] { source.cancel(); };
    auto client = bed.client;

    // fetchPolicy() has its token fixed, so this coroutine takes one. Client and token are
    // parameters, which gives the frame its own copies.
    EXPECT_THROW(bed.run([](std::shared_ptr<APIClient> c, CancellationToken t) -> QCoro::Task<PolicyDTO> {
        co_return co_await PolicyAPI(c).fetch(t);
    }(client, source.token())),
                 CancelledError);
    // Still one request: the cancelled wait is not followed by another try.
    EXPECT_EQ(bed.requests("GET", kPolicyPath).size(), 1u);
}

}  // namespace api_send_loop_retry_test
}  // namespace quillborn
