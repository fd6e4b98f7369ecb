/*
 * Drives the upload client against an emulator reached over TLS, and checks the static wire-format
 * helpers on plain values. UploadEnv joins emulator, session, transport and API; a test queues the
 * replies it wants, runs a call to its end, then looks at the result, the recorded requests or the
 * stored files. The session is shared by pointer with the transport, so a test that changes it
 * changes what later requests are built from. A queued reply must be in place before the call that
 * should meet it. Waits after a 429 run on a fake clock, so they cost no real time.
 */
#include "api/upload_api.h"

#include "core/testing/async_test.h"
#include "core/testing/event_pump.h"
#include "core/testing/fake_clock.h"
#include "emulator/testing/emulator_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <memory>

namespace quillborn {
namespace upload_api_test {

using namespace std::chrono_literals;
using emulator::Fault;

const CancellationToken kNotCancelled = CancellationToken::none();

// Describes one forced reply. The table tests queue one before each call and rely on that call
// using it up, so no reply is left over for the next case.
Fault statusFault(std::string method, std::string path, int status, std::string body = {},
                  std::map<std::string, std::string> headers = {}) {
    Fault fault;
    fault.method = std::move(method);
    fault.path = std::move(path);
    fault.status = status;
    fault.body = std::move(body);
    fault.headers = std::move(headers);
    return fault;
}

// The emulator over TLS (upload URLs must be https) and an UploadAPI on it.
struct UploadEnv {
    // Builds from the emulator outwards: its tokens fill the session, the session feeds the
    // transport, and the transport carries the API.
    UploadEnv() {
        session = std::make_shared<std::optional<QuillbornSession>>(
            QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                             QString::fromStdString(emu.accessToken()), std::nullopt});
        // The lambda holds the pointer, not the session value, so it returns the state at the time
        // of the call. That is how a replaced token or a sign-out reaches requests made later.
        transport = AuthorizedTransport::create([s = session] { return *s; });
        // Two clocks are needed. The API sleeps on `clock` after a 429, while the transfer session
        // measures its one-day limit on `sessionClock`. On a shared clock, a jump to the next
        // sleeper could land on that limit instead of the throttle wait.
        api = std::make_unique<UploadAPI>(transport, UploadAPI::makeTransferSession(sessionClock, caFile()), clock,
                                          workers);
        folder = QString::fromStdString(emu.createBackupClient("CLIENT-1", "Testdator"));
    }

    // The next request is refused for an expired token; the transport then
    // gets a fresh one and sends it again.
    void expireTokensAndRefreshOnRefusal() {
        // Writes the new token into the shared session, where the transport's session callback
        // finds it for the repeated request. The lambda captures `this`, so the environment must
        // outlive every call made through the transport.
        transport->onUnauthorized = [this]() -> QCoro::Task<void> {
            const auto fresh = emu.server().issueTokens(emu.sub());
            session->value().accessToken = QString::fromStdString(fresh.accessToken);
            co_return;
        };
        // Only tokens that exist now expire. The one issued later by the hook is valid, so the
        // repeated request gets through.
        emu.server().expireAccessTokens(emu.sub());
    }

    QString caFile() const { return QString::fromStdString(emu.caCertificatePath().string()); }
    QString apiURL() const { return QString::fromStdString(emu.apiUrl()); }
    FileMetadata metadata(const QString& name, qint64 size) const {
        return {name, folder, size, QStringLiteral("2024-05-01T10:00:00.000Z"), 1};
    }

    // Members are destroyed in reverse order, so `api` goes before the workers and clocks it keeps
    // plain pointers to. Keep those declared above it.
    emulator::EmulatorFixture emu{true};
    FakeClock clock;
    // No test advances this clock, so the limit per exchange cannot run out however far `clock`
    // jumps.
    FakeClock sessionClock;
    QThreadPool workers;  // builds the large bodies
    std::shared_ptr<std::optional<QuillbornSession>> session;
    std::shared_ptr<AuthorizedTransport> transport;
    std::unique_ptr<UploadAPI> api;
    QString folder;
};

// Runs a task; every time it sleeps on the fake clock, the clock jumps to the
// wake-up. Returns the fake time that passed.
template <class T>
std::chrono::nanoseconds runWithFakeTime(FakeClock& clock, QCoro::Task<T>& task) {
    const auto start = clock.monotonic();
    // Measured in real time, because the fake clock stands still while nothing sleeps on it.
    // Without it, a task that neither ends nor sleeps would keep the loop running forever.
    QElapsedTimer watchdog;
    watchdog.start();
    EventPump events;
    while (!task.isReady() && watchdog.elapsed() < 20'000) {
        events.pump();
        // Time moves only here, and only as far as the next wake-up. The result is therefore the
        // sum of the requested waits, such as 5 s + 10 s = 15 s, however long the network exchange
        // took.
        if (clock.sleeperCount() > 0)
            clock.advanceToNextSleeper();
    }
    // An EXPECT, since ASSERT macros cannot be used in a function that returns a value. The caller
    // still gets a duration after a hang.
    EXPECT_TRUE(task.isReady()) << "task hung";
    return clock.monotonic() - start;
}

// Runs a task that should fail and returns the kind of its UploadError, with the HTTP status in
// `status` if given. Other exception types pass through to the test.
template <class T>
UploadError::Kind failureKind(QCoro::Task<T> task, int* status = nullptr) {
    try {
        runAsync(std::move(task));
    } catch (const UploadError& error) {
        if (status)
            *status = error.statusCode();
        return error.kind();
    }
    // Reached only when the task succeeded. The test is already marked as failed, and no caller
    // here expects `transport`, so the comparison there fails too.
    ADD_FAILURE() << "no UploadError";
    return UploadError::Kind::transport;
}

// Sends 20 bytes as 8 + 12 with a status query between them. The next offset is the count of bytes
// the server holds: 8 after the first chunk and 20, the file size, after the last.
TEST(UploadApiResumable, chunksCarryContentRangeAndCompleteTheFile) {
    UploadEnv env;
    const QByteArray content = QByteArray("0123456789abcdefghij");
    const QString id = runAsync(env.api->initialize(env.metadata("notes.txt", content.size()), kNotCancelled));
    const QUrl url = UploadAPI::chunkURL(id, env.api->currentAPIURL());

    EXPECT_EQ(runAsync(env.api->putChunk(url, 0, content.left(8), content.size(), kNotCancelled)), 8);
    EXPECT_EQ(runAsync(env.api->queryStatus(url, content.size(), kNotCancelled)), std::optional<qint64>(8));
    EXPECT_EQ(runAsync(env.api->putChunk(url, 8, content.mid(8), content.size(), kNotCancelled)), 20);

    const auto puts = env.emu.requests("PUT", "/upload/resumable");
    // The status query is a PUT as well, hence three. Ranges name the last byte inclusively: 8
    // bytes from offset 0 are 0-7, and 12 bytes from offset 8 are 8-19.
    ASSERT_EQ(puts.size(), 3u);
    EXPECT_EQ(puts[0].header("Content-Range"), "bytes 0-7/20");
    EXPECT_EQ(puts[1].header("Content-Range"), "bytes */20");
    EXPECT_EQ(puts[2].header("Content-Range"), "bytes 8-19/20");
    EXPECT_EQ(puts[0].header("X-OEM"), "Quillborn Mac");
    EXPECT_EQ(puts[0].header("Authorization"), "Bearer " + env.emu.accessToken());

    const auto tree = env.emu.server().listTree(env.folder.toStdString());
    const auto file = std::find_if(tree.begin(), tree.end(), [](const auto& item) { return item.name == "notes.txt"; });
    // Must stop the test here, since the next line dereferences `file`.
    ASSERT_NE(file, tree.end());
    EXPECT_EQ(env.emu.server().fileContent(file->id), content.toStdString());
}

TEST(UploadApiResumable, openSessionSendsFileMetadataInFieldOrder) {
    UploadEnv env;
    runAsync(env.api->initialize(env.metadata("a.txt", 5), kNotCancelled));
    const auto posts = env.emu.requests("POST", "/upload/resumable");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    EXPECT_EQ(posts[0].header("Accept"), "application/json");
    // Compared as bytes, because QJsonObject sorts its keys and a comparison of parsed objects
    // would not show the field order.
    EXPECT_EQ(env.metadata("a.txt", 5).toJson(),
              QByteArray("{\"filename\":\"a.txt\",\"parentId\":\"") + env.folder.toUtf8()
                  + "\",\"fileSize\":5,\"modified\":\"2024-05-01T10:00:00.000Z\",\"conflictHandling\":1}");
}

// The first 429 leads to a wait of 5 s and the second to one of 10 s. The third is final and
// surfaces as an error, so opening a session takes at most three attempts.
TEST(UploadApiResumable, throttledOpenWaitsFiveThenTenSeconds) {
    {
        UploadEnv env;
        env.emu.queueStatuses("POST", "/upload/resumable", {429, 429, 429});
        auto task = env.api->initialize(env.metadata("a.txt", 5), kNotCancelled);
        EXPECT_EQ(runWithFakeTime(env.clock, task), 15s);
        int status = 0;
        try {
            // The task has already finished under fake time. This call only collects its result,
            // which here means rethrowing the stored error.
            runAsync(std::move(task));
            ADD_FAILURE() << "expected 429";
        } catch (const UploadError& error) {
            status = error.statusCode();
            EXPECT_EQ(error.text(), "Too Many Requests");
        }
        EXPECT_EQ(status, 429);
    }
    {
        UploadEnv env;
        env.emu.queueStatuses("POST", "/upload/resumable", {429});
        auto task = env.api->initialize(env.metadata("a.txt", 5), kNotCancelled);
        // One refusal costs the first wait only, and the second attempt then opens the session
        // normally.
        EXPECT_EQ(runWithFakeTime(env.clock, task), 5s);
        EXPECT_FALSE(runAsync(std::move(task)).isEmpty());
    }
}

TEST(UploadApiResumable, cancellingTheThrottleWaitEndsAtOnce) {
    UploadEnv env;
    env.emu.queueStatuses("POST", "/upload/resumable", {429});
    CancellationSource source;
    auto task = env.api->initialize(env.metadata("a.txt", 5), source.token());
    QElapsedTimer watchdog;
    watchdog.start();
    // Cancelling must wait until the task sleeps; any earlier and the cancellation would hit the
    // request instead. Nothing advances the fake clock in this test, so the sleep cannot end by
    // itself.
    while (env.clock.sleeperCount() == 0 && watchdog.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    source.cancel();
    EXPECT_THROW(runAsync(std::move(task)), CancelledError);
}

TEST(UploadApiResumable, unauthorizedRefreshesOnceThenGivesUp) {
    UploadEnv env;
    int hookCalls = 0;
    env.transport->onUnauthorized = [&]() -> QCoro::Task<void> {
        ++hookCalls;
        const auto fresh = env.emu.server().issueTokens(env.emu.sub());
        env.session->value().accessToken = QString::fromStdString(fresh.accessToken);
        co_return;
    };
    env.emu.server().expireAccessTokens(env.emu.sub());
    const QString id = runAsync(env.api->initialize(env.metadata("a.txt", 3), kNotCancelled));
    EXPECT_FALSE(id.isEmpty());
    // The first attempt carries an expired token, the hook supplies a new one, and the repeat
    // succeeds.
    EXPECT_EQ(hookCalls, 1);

    // A server that keeps answering 401: one hook call, then unauthorized.
    hookCalls = 0;
    const QUrl url = UploadAPI::chunkURL(id, env.apiURL());
    // Two refusals cover the first attempt and its single repeat. The token is valid at this
    // point, so the refusals come from the queue and not from expiry.
    env.emu.queueStatuses("PUT", "/upload/resumable", {401, 401});
    EXPECT_EQ(failureKind(env.api->putChunk(url, 0, "abc", 3, kNotCancelled)), UploadError::Kind::unauthorized);
    EXPECT_EQ(hookCalls, 1);

    // Signed out: nothing is sent.
    env.emu.clearRequests();
    *env.session = std::nullopt;
    // The URL was made while signed in and is still well formed, so the missing session alone
    // causes the failure. The request log was cleared just before, so an empty log shows that the
    // call stopped before the network.
    EXPECT_EQ(failureKind(env.api->putChunk(url, 0, "abc", 3, kNotCancelled)), UploadError::Kind::unauthorized);
    EXPECT_TRUE(env.emu.requests().empty());
}

TEST(UploadApiResumable, chunkRepliesAreClassified) {
    struct Case {
        const char* name;
        int status;
        std::map<std::string, std::string> headers;
        // When set, the call must return this value and `kind` is ignored; when empty, the call
        // must fail with `kind`.
        std::optional<qint64> offset;  // expected result
        UploadError::Kind kind;        // expected failure otherwise
    };
    // In this protocol 308 means "continue", so it needs a usable Range: `bytes=0-2` gives offset
    // 3, while an absent or open-ended one is an error. A 200 needs no Range, and the 3 bytes sent
    // from offset 0 give 3. A 302 surfaces as a server error, as the session follows no redirects.
    const Case cases[] = {
        {"308 with Range", 308, {{"Range", "bytes=0-2"}}, 3, {}},
        {"308 without Range", 308, {}, std::nullopt, UploadError::Kind::missingRangeHeader},
        {"308 open-ended Range", 308, {{"Range", "bytes=0-"}}, std::nullopt, UploadError::Kind::missingRangeHeader},
        {"200 without Range", 200, {}, 3, {}},
        {"507", 507, {}, std::nullopt, UploadError::Kind::outOfRemoteSpace},
        {"503", 503, {}, std::nullopt, UploadError::Kind::server},
        {"302 is not followed",
         302,
         {{"Location", "https://127.0.0.1:1/elsewhere"}},
         std::nullopt,
         UploadError::Kind::server},
    };
    UploadEnv env;
    const QString id = runAsync(env.api->initialize(env.metadata("a.txt", 3), kNotCancelled));
    const QUrl url = UploadAPI::chunkURL(id, env.apiURL());
    for (const Case& c : cases) {
        env.emu.queueFault(statusFault("PUT", "/upload/resumable", c.status, "", c.headers));
        if (c.offset) {
            EXPECT_EQ(runAsync(env.api->putChunk(url, 0, "abc", 3, kNotCancelled)), *c.offset) << c.name;
        } else {
            EXPECT_EQ(failureKind(env.api->putChunk(url, 0, "abc", 3, kNotCancelled)), c.kind) << c.name;
        }
    }
}

// Unlike a chunk reply, a 308 whose Range cannot be read is no error here: it yields offset 0, so
// the upload starts from the beginning.
TEST(UploadApiResumable, statusQueryTellsOffsetOrStaleness) {
    struct Case {
        int status;
        std::map<std::string, std::string> headers;
        // Empty both for a stale session and for a failure; `throws` tells the two apart.
        std::optional<qint64> offset;
        bool throws;
    };
    // The file has 10 bytes. `0-4` means 5 are stored, so the upload resumes at 5. `0-10` would
    // mean 11, more than the file holds, and the session counts as stale. So do 200, 404 and 410,
    // whereas 403 and 500 say nothing about the session and are thrown.
    const Case cases[] = {
        {308, {{"Range", "bytes=0-4"}}, 5, false},
        {308, {{"Range", "bytes=0-10"}}, std::nullopt, false},
        {200, {}, std::nullopt, false},
        {404, {}, std::nullopt, false},
        {410, {}, std::nullopt, false},
        {403, {}, std::nullopt, true},
        {308, {{"Range", "garbage"}}, 0, false},
        {500, {}, std::nullopt, true},
    };
    UploadEnv env;
    const QString id = runAsync(env.api->initialize(env.metadata("ten.bin", 10), kNotCancelled));
    const QUrl url = UploadAPI::chunkURL(id, env.apiURL());
    for (const Case& c : cases) {
        env.emu.queueFault(statusFault("PUT", "/upload/resumable", c.status, "nope", c.headers));
        if (c.throws) {
            int status = 0;
            EXPECT_EQ(failureKind(env.api->queryStatus(url, 10, kNotCancelled), &status), UploadError::Kind::server);
            EXPECT_EQ(status, c.status);
        } else {
            EXPECT_EQ(runAsync(env.api->queryStatus(url, 10, kNotCancelled)), c.offset) << c.status;
        }
    }
}

TEST(UploadApiResumable, cancelAcceptsGoneSessions) {
    UploadEnv env;
    const QString id = runAsync(env.api->initialize(env.metadata("a.txt", 3), kNotCancelled));
    const QUrl url = UploadAPI::chunkURL(id, env.apiURL());
    env.emu.queueStatuses("DELETE", "/upload/resumable", {404});
    // A 404 means there is nothing left to cancel, so returning without an exception is the
    // expected result.
    runAsync(env.api->cancel(url, kNotCancelled));
    env.emu.queueStatuses("DELETE", "/upload/resumable", {500});
    int status = 0;
    EXPECT_EQ(failureKind(env.api->cancel(url, kNotCancelled), &status), UploadError::Kind::server);
    EXPECT_EQ(status, 500);
    // No status is queued this time, so the emulator handles the DELETE itself and its list of
    // open sessions must end up empty.
    runAsync(env.api->cancel(url, kNotCancelled));
    EXPECT_TRUE(env.emu.server().openUploadSessions(env.emu.sub()).empty());
}

TEST(UploadApiResumable, foreignUploadUrlIsRefusedWithoutContactingIt) {
    UploadEnv env;
    const QString foreign = QStringLiteral("https://evil.example/api/v4.3/upload/resumable?uploadid=x");
    // The URL bypasses chunkURL() on purpose: putChunk() has to check the origin itself, before a
    // request with the bearer token is built for another host.
    EXPECT_EQ(failureKind(env.api->putChunk(QUrl(foreign), 0, "abc", 3, kNotCancelled)),
              UploadError::Kind::untrustedUploadURL);
    EXPECT_THROW(UploadAPI::chunkURL(foreign, env.apiURL()), UploadError);
    EXPECT_TRUE(env.emu.requests().empty());
}

TEST(UploadApiWire, uploadUrlOriginCheck) {
    const QString api = QStringLiteral("https://host.example/api/v4.3");
    struct Case {
        const char* url;
        bool accepted;
    };
    // An explicit port 443 equals an absent one, and the host is compared without regard to case.
    // Each refused entry breaks one rule: host, port, user info, scheme, endpoint path, or the
    // API's path prefix.
    const Case cases[] = {
        {"https://host.example:443/api/v4.3/upload/resumable?uploadid=1", true},
        {"https://HOST.example/api/v4.3/upload/resumable", true},
        {"https://other.example/api/v4.3/upload/resumable", false},
        {"https://host.example:8443/api/v4.3/upload/resumable", false},
        {"https://user:pw@host.example/api/v4.3/upload/resumable", false},
        {"http://host.example/api/v4.3/upload/resumable", false},
        {"https://host.example/api/v4.3/upload/other", false},
        {"https://host.example/upload/resumable", false},
    };
    for (const Case& c : cases) {
        const QString url = QString::fromLatin1(c.url);
        if (c.accepted) {
            EXPECT_EQ(UploadAPI::chunkURL(url, api), QUrl(url)) << c.url;
        } else {
            EXPECT_THROW(UploadAPI::chunkURL(url, api), UploadError) << c.url;
        }
    }
    // An http API base accepts no upload URL at all.
    EXPECT_THROW(UploadAPI::validateChunkURL(QUrl("https://h/upload/resumable"), "http://h"), UploadError);
    // The text is not an absolute URL, so it is taken as an id. Its space and slash are
    // percent-encoded to keep the id one query value, and the trailing slash of the API base must
    // not be doubled.
    EXPECT_EQ(UploadAPI::chunkURL("a b/c", api + "/").toString(QUrl::FullyEncoded),
              api + "/upload/resumable?uploadid=a%20b%2Fc");
}

TEST(UploadApiWire, uploadIdReplies) {
    // The id may come as a JSON object, as a JSON string or as bare text, with white space around
    // it.
    for (const char* body :
         {"{\"uploadId\":\"u1\"}", "u1", "\"u1\"", "  u1\n", "\n\"u1\" \r\n", " {\"uploadId\":\"u1\"} "})
        EXPECT_EQ(UploadAPI::parseUploadId(body), "u1") << body;
    // A lone quote and an empty quoted string count as empty too, so a blank id never gets into an
    // upload URL.
    for (const char* body : {"", "  \n", "\"", "\"\""}) {
        try {
            UploadAPI::parseUploadId(body);
            ADD_FAILURE() << body;
        } catch (const UploadError& error) {
            EXPECT_EQ(error.kind(), UploadError::Kind::malformedInitResponse);
            EXPECT_EQ(error.text(), "<empty>");
        }
    }
    try {
        // These two bytes are not valid UTF-8, so the error gives their number instead of their
        // content.
        UploadAPI::parseUploadId(QByteArray("\xff\xfe", 2));
        ADD_FAILURE();
    } catch (const UploadError& error) {
        EXPECT_EQ(error.text(), "<binary 2 B>");
    }
}

TEST(UploadApiWire, rangeHeaderGivesNextOffset) {
    struct Case {
        const char* range;
        qint64 expected;
    };
    // The result is the last byte plus one; the first byte is not used, so `7-99` gives 100 just
    // as `0-99` does. White space around the number is dropped. The largest 64-bit value yields
    // the fallback, since adding one would overflow, and so does a second dash.
    const Case cases[] = {{"bytes=0-99", 100},
                          {"bytes 0-99", 100},
                          {"bytes=0-", -1},
                          {"0-5-9", -1},
                          {"bytes=7-99", 100},
                          {"bytes=0- 4\t", 5},
                          {"bytes=0-9223372036854775807", -1},
                          {"bytes=0-x", -1}};
    for (const Case& c : cases) {
        HttpResponse response;
        response.headers.append(HttpHeader{"range", c.range});
        EXPECT_EQ(UploadAPI::nextOffset(response, -1), c.expected) << c.range;
    }
    // Without the header the caller's fallback comes back unchanged. Callers pick it to suit what
    // a missing Range means to them.
    EXPECT_EQ(UploadAPI::nextOffset(HttpResponse{}, 42), 42);
}

TEST(UploadApiWire, errorDescriptions) {
    EXPECT_EQ(UploadError::server(503, "").description(), "Server 503: ");
    const QString long600(600, QLatin1Char('x'));
    const UploadError error = UploadError::server(500, long600);
    // Only the description is cut, to 500 characters; text() keeps all 600 for callers that need
    // the whole reply.
    EXPECT_EQ(error.description(), "Server 500: " + QString(500, QLatin1Char('x')));
    EXPECT_EQ(error.text().size(), 600);
    // Cut by user-perceived characters: "e" + combining acute is one.
    QString combined;
    for (int i = 0; i < 300; ++i)
        combined += QStringLiteral("e\u0301");
    // The limit here is 200 characters. Each one takes two UTF-16 units, so 400 units remain, and
    // a cut by units would have kept only half as many characters.
    EXPECT_EQ(UploadError::malformedInitResponse(combined).description(),
              "Malformed init response: " + combined.left(400));
    EXPECT_EQ(UploadError::outOfRemoteSpace().description(), "Out of remote space (HTTP 507)");
    EXPECT_EQ(UploadError::untrustedUploadURL("https://x").description(),
              "Untrusted upload URL (not the session's API origin): https://x");
}

TEST(UploadApiWire, modifiedTimesAreUtcWithMilliseconds) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(FileMetadata::formatModified(reference), "2001-01-01T00:00:00.000Z");
    // The same instant seen from two hours east reads 02:00:01.234 on the local clock. The output
    // must be converted to UTC, not just given a Z.
    EXPECT_EQ(FileMetadata::formatModified(reference.addMSecs(1234).toOffsetFromUtc(7200)), "2001-01-01T00:00:01.234Z");
    const QJsonObject decoded = QJsonDocument::fromJson(FileMetadata{"a", "p", 0, "m", 1}.toJson()).object();
    EXPECT_TRUE(decoded.value("fileSize").isDouble());
    EXPECT_EQ(FileMetadata::fromJson(decoded), (FileMetadata{"a", "p", 0, "m", 1}));
    // A null id and an absent one both throw, so neither can pass as an empty id.
    EXPECT_THROW(ResumableInitResponse::fromJson(QJsonObject{{"uploadId", QJsonValue::Null}}), std::exception);
    EXPECT_THROW(ResumableInitResponse::fromJson(QJsonObject{{"other", "x"}}), std::exception);
}

TEST(UploadApiWire, sessionBodyStringsAreEscapedAsJsonDocumentsEscapeThem) {
    // Covers short escapes, control characters without one, text beyond ASCII, a valid surrogate
    // pair, a lone surrogate and a null string.
    const QString texts[] = {
        QStringLiteral("plain name.txt"),
        QStringLiteral("quote\"and\\backslash"),
        QStringLiteral("tab\tnew\nline\rcr\bbs\fff"),
        QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f),
        QStringLiteral("r\u00e4ksm\u00f6rg\u00e5s \u65e5\u672c"),
        QString(QChar(0xd83d)) + QChar(0xde00),  // a pair: one character beyond the first plane
        QString(QChar(0xd800)) + QStringLiteral("lone"),
        QString(),
    };
    for (const QString& text : texts) {
        const FileMetadata metadata{text, text, 7, text, 1};
        // A QJsonDocument holds an array or an object but no bare string, so the text goes into an
        // array and the brackets are taken off: `["a"]` becomes `"a"]` here and `"a"` on the next
        // line.
        const QByteArray field = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).sliced(1);
        const QByteArray string = field.first(field.size() - 1);
        EXPECT_EQ(metadata.toJson(), "{\"filename\":" + string + ",\"parentId\":" + string
                                         + ",\"fileSize\":7,\"modified\":" + string + ",\"conflictHandling\":1}")
            << text.toStdString();
    }
    // Written out by hand, so the expected escapes do not depend on what QJsonDocument produces.
    EXPECT_TRUE(FileMetadata({"a\"b\\c\n", "p", 0, "m", 1}).toJson().startsWith(R"({"filename":"a\"b\\c\n",)"));
}

TEST(UploadApiMultipart, emptyAndSmallFilesArriveWhole) {
    UploadEnv env;
    runAsync(env.api->createEmptyFile("empty.txt", env.folder, "2024-05-01T10:00:00.000Z", kNotCancelled));
    runAsync(env.api->uploadSmallFile("three.bin", env.folder, "2024-05-01T10:00:00.000Z", "xyz", kNotCancelled));
    std::map<std::string, std::int64_t> sizes;
    // The listed sizes count content bytes only, so boundary or header text left in a stored file
    // would show up here.
    for (const auto& item : env.emu.server().listTree(env.folder.toStdString()))
        sizes[item.name] = item.size;
    EXPECT_EQ(sizes["empty.txt"], 0);
    EXPECT_EQ(sizes["three.bin"], 3);
}

TEST(UploadApiMultipart, refusedUploadReportsTheServerStatus) {
    UploadEnv env;
    env.emu.queueFault(statusFault("POST", "/upload", 409, "taken"));
    int status = 0;
    EXPECT_EQ(failureKind(env.api->uploadSmallFile("x", env.folder, "m", "1", kNotCancelled), &status),
              UploadError::Kind::server);
    EXPECT_EQ(status, 409);
}

TEST(UploadApiMultipart, bodyLayoutAndNames) {
    const FileMetadata metadata{QStringLiteral("a\"b\nc.tx"), "P", 3, "M", 1};
    const QByteArray body = UploadAPI::multipartBody("B", metadata, "xyz");
    // The quote and the line break become underscores in `filename`, where they would otherwise
    // end the value or the header line. `filename*` carries them as %22 and %0A, so the exact name
    // still reaches the server. The last boundary ends in two extra dashes.
    const QByteArray expected = "--B\r\nContent-Disposition: form-data; name=\"metadata\"\r\n"
                                "Content-Type: application/json\r\n\r\n"
        + metadata.toJson()
        + "\r\n--B\r\nContent-Disposition: form-data; name=\"filedata\"; filename=\"a_b_c.tx\"; "
          "filename*=UTF-8''a%22b%0Ac.tx\r\nContent-Type: application/octet-stream\r\n\r\nxyz\r\n--B--\r\n";
    EXPECT_EQ(body, expected);
    // Encoding works on UTF-8 bytes: U+00E4 is C3 A4 and becomes %C3%A4.
    EXPECT_EQ(UploadAPI::encodedFilename(QStringLiteral("R\u00e4kning.pdf")), "R%C3%A4kning.pdf");
    EXPECT_EQ(UploadAPI::encodedFilename(QStringLiteral("!#$&+-.^_`|~ ")), "!#$&+-.^_`|~%20");
    EXPECT_EQ(UploadAPI::safeQuotedFilename(""), "file");
    EXPECT_EQ(UploadAPI::encodedFilename(""), "");
    // A backslash is replaced because it starts an escape inside a quoted string. Letters beyond
    // ASCII are kept.
    EXPECT_EQ(UploadAPI::safeQuotedFilename(QStringLiteral("R\u00e4\\x")), QStringLiteral("R\u00e4_x"));
}

TEST(UploadApiMultipart, refreshedAttemptUsesNewBoundary) {
    UploadEnv env;
    env.expireTokensAndRefreshOnRefusal();
    runAsync(env.api->createEmptyFile("a.txt", env.folder, "2024-05-01T10:00:00.000Z", kNotCancelled));
    const auto posts = env.emu.requests("POST", "/upload");
    ASSERT_EQ(posts.size(), 2u);
    // The boundary is part of the Content-Type, so differing headers show that the repeat was
    // built anew and not sent from the first body.
    EXPECT_NE(posts[0].header("Content-Type"), posts[1].header("Content-Type"));
    // rfind() with position 0 looks only at the start of the string, so 0 means that the header
    // begins with this prefix.
    EXPECT_EQ(posts[1].header("Content-Type").rfind("multipart/form-data; boundary=Boundary-", 0), 0u);
}

// A body small enough to be built in place and one large enough that its
// first attempt is built on a worker: refused once for an expired token and
// sent again with a boundary of its own, the server keeps the whole file.
TEST(UploadApiMultipart, bodiesBuiltInPlaceOrOnAWorkerArriveWholeAfterARetry) {
    for (const qsizetype size : {qsizetype(3), qsizetype(3 << 20)}) {
        SCOPED_TRACE(size);
        // A new environment for each size gives both rounds an unexpired token to start from and
        // an empty request log, so exactly two POSTs are expected.
        UploadEnv env;
        env.expireTokensAndRefreshOnRefusal();
        QByteArray content(size, '\0');
        // The letters repeat every 23 bytes. No power of two is a multiple of 23, so a block of
        // such a size that is lost, doubled or moved breaks the pattern.
        for (qsizetype i = 0; i < size; ++i)
            content[i] = char('a' + i % 23);
        runAsync(env.api->uploadSmallFile("a.bin", env.folder, "2024-05-01T10:00:00.000Z", content, kNotCancelled));
        const auto posts = env.emu.requests("POST", "/upload");
        ASSERT_EQ(posts.size(), 2u);
        EXPECT_NE(posts[0].header("Content-Type"), posts[1].header("Content-Type"));
        std::optional<std::string> stored;
        for (const auto& item : env.emu.server().listTree(env.folder.toStdString()))
            if (item.name == "a.bin")
                stored = env.emu.server().fileContent(item.id);
        ASSERT_TRUE(stored);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both 3 MiB strings.
        EXPECT_TRUE(*stored == content.toStdString());
    }
}

}  // namespace upload_api_test
}  // namespace quillborn
