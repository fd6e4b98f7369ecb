// Where the account's token may travel: every endpoint family sends through
// the one transport, which refuses a token on plain http to another computer
// before anything is sent.

#include "api/authorized_transport.h"
#include "api/download_api.h"
#include "api/policy_api.h"
#include "api/upload_api.h"
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThreadPool>
#include <functional>

namespace quillborn {
namespace transport_https_rule_test {

// Shared by the cases below, none of which cancels, so a failure here comes from the rule under
// test.
const CancellationToken kNotCancelled = CancellationToken::none();

// One address and the verdict expected for a request that carries the token to it.
struct UrlCase {
    const char* url;
    bool tokenMayGo;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UrlCase. A failing case then shows its URL instead of the raw bytes of the struct.
void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << c.url;
}

// The instantiation below turns the suite name into Cases/TokenDestination, so the plain TEST that
// also uses the name TokenDestination does not collide with it.
class TokenDestination : public ::testing::TestWithParam<UrlCase> {};

// Allowed rows leave after the first check. Refused rows must throw RequestRefused; another
// exception type would escape the catch and fail the test as well.
TEST_P(TokenDestination, IsHttpsOrPlainHttpToThisComputerOnly) {
    const UrlCase c = GetParam();
    HttpRequest request;
    request.url = QUrl(QString::fromUtf8(c.url));
    // The header is what makes the check apply. Without it the refused rows would pass through, as
    // the test for a request without the token shows.
    request.setHeader("Authorization", "Bearer token-1");
    if (c.tokenMayGo) {
        EXPECT_NO_THROW(AuthorizedTransport::checkTokenTravelsSafely(request));
        return;
    }
    // A try block instead of EXPECT_THROW, because the reason and the text of the caught refusal
    // are examined too.
    try {
        AuthorizedTransport::checkTokenTravelsSafely(request);
        ADD_FAILURE() << "the token may go to " << c.url;
    } catch (const RequestRefused& refused) {
        EXPECT_EQ(refused.reason(), RequestRefused::Reason::insecureURL);
        EXPECT_TRUE(refused.description().startsWith("Refusing an API URL that is not https: "));
        // The refused rows in the table all have a path that starts with /v4.3, so finding that
        // text would mean the path had leaked into the message. A new refused row needs the same
        // path for this line to prove anything.
        EXPECT_FALSE(refused.description().contains("/v4.3")) << "only the origin is named";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenDestination,
                         ::testing::Values(UrlCase{"https://api.example.com/v4.3/files", true},
                                           UrlCase{"HTTPS://api.example.com/v4.3/files", true},
                                           UrlCase{"http://127.0.0.1:8080/api/v4.3/files", true},
                                           UrlCase{"http://127.1.2.3/api/v4.3/files", true},
                                           UrlCase{"http://localhost:8080/api/files", true},
                                           UrlCase{"http://[::1]:8080/api/files", true},
                                           UrlCase{"http://api.example.com/v4.3/files", false},
                                           UrlCase{"http://192.168.1.20/v4.3/files", false},
                                           UrlCase{"http://127.0.0.2.example.com/v4.3/files", false},
                                           UrlCase{"http://localhost.example.com/v4.3/files", false},
                                           UrlCase{"ftp://api.example.com/v4.3/files", false}));

// The host is one that the table refuses with a token. Here no Authorization header is set, so the
// same plain http address must pass.
TEST(TokenDestination, ARequestWithoutTheTokenIsNotTheTransportsConcern) {
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://api.example.com/public"));
    EXPECT_NO_THROW(AuthorizedTransport::checkTokenTravelsSafely(request));
}

// Runs the whole send path, to show that the refusal comes before the exchange is called and not
// merely that the check can refuse.
TEST(AuthorizedTransport, ARefusedRequestNeverReachesTheExchange) {
    auto transport = AuthorizedTransport::create([] {
        // The session itself names plain http on another computer, so the request built from it is
        // refused on the first try.
        return QuillbornSession{"sub", "http://api.example.com/v4.3", "token-1", std::nullopt};
    });
    int exchanges = 0;
    const AuthorizedTransport::BuildRequest build = [](const QuillbornSession& session) {
        HttpRequest request;
        request.url = QUrl(session.apiURL + QStringLiteral("/files"));
        request.setHeader("Authorization", "Bearer " + session.accessToken.toUtf8());
        return request;
    };
    // Counts its calls and sends nothing. If the check let the request through, the counter would
    // stand at 1 and the test would fail without touching the network.
    const AuthorizedTransport::Exchange exchange = [&exchanges](HttpRequest) -> QCoro::Task<HttpResponse> {
        ++exchanges;
        co_return HttpResponse{};
    };

    EXPECT_THROW(runAsync(transport->send(build, exchange, kNotCancelled)), RequestRefused);
    EXPECT_EQ(exchanges, 0);
}

// The first try is built from a.example and answered 401, the hook swaps the session, and the
// second try is built from b.example. The second 401 then comes back as an ordinary response.
TEST(AuthorizedTransport, EachTryIsBuiltFromTheSessionCurrentThen) {
    std::optional<QuillbornSession> session = QuillbornSession{"sub", "https://a.example/v4.3", "old", std::nullopt};
    // Captures the session by reference, so the hook's replacement is what the transport reads for
    // the next try. A copy would keep handing out the old one.
    auto transport = AuthorizedTransport::create([&] { return session; });
    // Replaces address and token together, which lets the recorded URLs show whether the second
    // request was built afresh or merely repeated.
    transport->onUnauthorized = [&]() -> QCoro::Task<void> {
        session = QuillbornSession{"sub", "https://b.example/v4.3", "new", std::nullopt};
        co_return;
    };
    QList<QUrl> sentTo;
    const AuthorizedTransport::BuildRequest build = [](const QuillbornSession& current) {
        HttpRequest request;
        request.url = QUrl(current.apiURL + QStringLiteral("/files"));
        request.setHeader("Authorization", "Bearer " + current.accessToken.toUtf8());
        return request;
    };
    // Answers 401 every time, so nothing but the transport's own limit ends the tries.
    const AuthorizedTransport::Exchange exchange = [&sentTo](HttpRequest request) -> QCoro::Task<HttpResponse> {
        sentTo.append(request.url);
        HttpResponse response;
        response.statusCode = 401;
        co_return response;
    };

    const HttpResponse last = runAsync(transport->send(build, exchange, kNotCancelled));

    EXPECT_EQ(last.statusCode, 401) << "a second 401 is the caller's to map";
    // Exactly two entries in this order: a third would mean another repeat, and a.example twice
    // would mean the first request had been reused.
    EXPECT_EQ(sentTo, (QList<QUrl>{QUrl("https://a.example/v4.3/files"), QUrl("https://b.example/v4.3/files")}));
}

// Every endpoint family, its API address on plain http on another computer:
// the call fails with the refusal and nothing is sent (a sent request would
// fail on the unresolvable host with another text).
struct FamilyCase {
    // Also becomes the last part of the test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Starts one call of the family on the given transport. The file matters only to the streaming
    // download; the other cases leave the parameter unnamed.
    std::function<QCoro::Task<void>(std::shared_ptr<AuthorizedTransport>, FakeClock&, QFile&)> call;
    // The text the family's error must carry.
    const char* expected;
};

// The struct holds a std::function, which has no useful printed form, so a failure shows the name
// alone.
void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << c.name;
}

// The .invalid domain is reserved and never resolves, so even a request that slipped past the
// check could not reach a real server.
const QString kInsecureApi = QStringLiteral("http://api.quillborn.invalid/api/v4.3");
// Ends at the host, in line with the rule that a refusal names only the origin.
const char* const kRefusal = "Refusing an API URL that is not https: http://api.quillborn.invalid";

// UploadAPI keeps only pointers to the clock and the pool, so both must outlive the returned
// object. That is why the pool is static here and the clock belongs to the test body.
UploadAPI uploadOn(const std::shared_ptr<AuthorizedTransport>& transport, FakeClock& clock) {
    // Never started: these bodies are far too small to be built on a worker.
    static QThreadPool unused;
    return UploadAPI(transport, UploadAPI::makeTransferSession(clock, QString()), clock, unused);
}

DownloadAPI downloadOn(const std::shared_ptr<AuthorizedTransport>& transport, FakeClock& clock) {
    return DownloadAPI(transport, DownloadAPI::makeTransferSession(clock, QString()));
}

// Each call binds its client to a named local first (g++ 12 destroys a
// temporary inside a co_await expression twice).
const FamilyCase kFamilies[] = {
    {"ApiGet",
     [](std::shared_ptr<AuthorizedTransport> transport, FakeClock& clock, QFile&) -> QCoro::Task<void> {
         const PolicyAPI policy(APIClient::create(transport, APIClient::makeDefaultSession(clock), clock));
         co_await policy.fetch(kNotCancelled);
     },
     kRefusal},
    {"UploadOpen",
     [](std::shared_ptr<AuthorizedTransport> transport, FakeClock& clock, QFile&) -> QCoro::Task<void> {
         // The client lives in the coroutine's frame and so lasts until the awaited call has
         // finished.
         const UploadAPI upload = uploadOn(transport, clock);
         const FileMetadata metadata{"a.txt", "F", 3, "2024-05-01T10:00:00.000Z", 1};
         co_await upload.initialize(metadata, kNotCancelled);
     },
     kRefusal},
    {"UploadPutToAServerGivenURL",
     [](std::shared_ptr<AuthorizedTransport> transport, FakeClock& clock, QFile&) -> QCoro::Task<void> {
         const UploadAPI upload = uploadOn(transport, clock);
         // The URL is https and on the right host and path, yet the session's API address is plain
         // http. validateChunkURL examines the API address first and throws while the request is
         // being built, before the transport's own check, which explains the different expected
         // text.
         const QUrl url(QStringLiteral("https://api.quillborn.invalid/api/v4.3/upload/resumable?uploadid=x"));
         const QByteArray bytes = "abc";
         co_await upload.putChunk(url, 0, bytes, 3, kNotCancelled);
     },
     "Untrusted upload URL"},
    {"UploadStatus",
     [](std::shared_ptr<AuthorizedTransport> transport, FakeClock& clock, QFile&) -> QCoro::Task<void> {
         const UploadAPI upload = uploadOn(transport, clock);
         // Refused in the same place as the chunk upload, since both build their request through
         // uploadUrlRequest.
         const QUrl url(QStringLiteral("https://api.quillborn.invalid/api/v4.3/upload/resumable?uploadid=x"));
         co_await upload.queryStatus(url, 3, kNotCancelled);
     },
     "Untrusted upload URL"},
    {"UploadMultipart",
     [](std::shared_ptr<AuthorizedTransport> transport, FakeClock& clock, QFile&) -> QCoro::Task<void> {
         const UploadAPI upload = uploadOn(transport, clock);
         const QString name = "a.txt", parent = "F", modified = "2024-05-01T10:00:00.000Z";
         // Three bytes are far below the 1 MiB limit from which a body is built on a worker, so
         // the pool is not used.
         const QByteArray bytes = "abc";
         co_await upload.uploadSmallFile(name, parent, modified, bytes, kNotCancelled);
     },
     kRefusal},
    {"UploadEmptyFile",
     [](std::shared_ptr<AuthorizedTransport> transport, FakeClock& clock, QFile&) -> QCoro::Task<void> {
         const UploadAPI upload = uploadOn(transport, clock);
         const QString name = "a.txt", parent = "F", modified = "2024-05-01T10:00:00.000Z";
         co_await upload.createEmptyFile(name, parent, modified, kNotCancelled);
     },
     kRefusal},
    {"DownloadHead",
     [](std::shared_ptr<AuthorizedTransport> transport, FakeClock& clock, QFile&) -> QCoro::Task<void> {
         const DownloadAPI download = downloadOn(transport, clock);
         const QString id = "file-1";
         co_await download.fetchMetadata(id, kNotCancelled);
     },
     kRefusal},
    {"DownloadGet",
     [](std::shared_ptr<AuthorizedTransport> transport, FakeClock& clock, QFile&) -> QCoro::Task<void> {
         const DownloadAPI download = downloadOn(transport, clock);
         const QString id = "file-1";
         const std::optional<qint64> offset = 0, length = 10;
         co_await download.downloadChunk(id, offset, length, kNotCancelled);
     },
     kRefusal},
    {"DownloadWhole",
     [](std::shared_ptr<AuthorizedTransport> transport, FakeClock& clock, QFile&) -> QCoro::Task<void> {
         const DownloadAPI download = downloadOn(transport, clock);
         const QString id = "file-1";
         co_await download.downloadWhole(id, 100, kNotCancelled);
     },
     kRefusal},
    {"DownloadStream",
     [](std::shared_ptr<AuthorizedTransport> transport, FakeClock& clock, QFile& target) -> QCoro::Task<void> {
         const DownloadAPI download = downloadOn(transport, clock);
         const QString id = "file-1";
         // The file is a local of the test body, so the shared pointer gets a deleter that does
         // nothing; the default one would delete an object that was not made with new.
         const auto destination = std::shared_ptr<QFile>(&target, [](QFile*) {});
         const DownloadAPI::StreamOptions options;
         co_await download.downloadStream(id, 0, destination, options, kNotCancelled);
     },
     kRefusal},
};

class InsecureApiAddress : public ::testing::TestWithParam<FamilyCase> {};

// One body for every family. What differs is the call and the text that its error must carry.
TEST_P(InsecureApiAddress, EveryEndpointRefusesToSendTheToken) {
    const FamilyCase& c = GetParam();
    FakeClock clock;
    auto transport = AuthorizedTransport::create([] {
        return QuillbornSession{"sub", kInsecureApi, "token-1", std::nullopt};
    });
    // Declared before the file, so the file is closed before the directory is removed on the way
    // out.
    QTemporaryDir dir;
    QFile target(dir.filePath(QStringLiteral("target")));
    // The file is open and writable, so a streaming download cannot fail for want of a target and
    // hide a missing refusal.
    ASSERT_TRUE(target.open(QIODevice::ReadWrite));

    try {
        runAsync(c.call(transport, clock, target));
        // Reached only when the call finished without an exception.
        FAIL() << "sent";
    } catch (const std::exception& error) {
        // The families wrap the refusal in error types of their own, so the common base is caught
        // and only the text compared.
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromUtf8(c.expected))) << error.what();
    }
    // Matters for the streaming case: the refusal has to come before a single byte is written to
    // the target.
    EXPECT_EQ(target.size(), 0);
}

// The lambda puts the family's name in place of an index, giving test names that end in
// /UploadOpen or /DownloadHead.
INSTANTIATE_TEST_SUITE_P(Families, InsecureApiAddress, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace transport_https_rule_test
}  // namespace quillborn
