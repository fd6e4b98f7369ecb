/*
 * Runs the download client against an in-process emulator of the web service and checks both what
 * the caller gets back and which requests the server recorded. Each test builds its own
 * DownloadEnv, stores a file, optionally queues a fault for a coming request, then drives the
 * coroutine to its end with runAsync or, where an error is expected, downloadFailure. The request
 * log is shared by all calls of one test, so tests that count requests clear it between steps.
 * Stream tests compare the target file's bytes with the stored content, so a wrong offset or a
 * lost block shows up.
 */
#include "api/download_api.h"

#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "core/testing/paced_run.h"
#include "emulator/testing/emulator_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

namespace quillborn {
namespace download_api_test {

using emulator::Fault;

const CancellationToken kNotCancelled = CancellationToken::none();

// The body depends on the status: "refused" from 400 up, which tests later find again as the
// error's text, and empty below that, as for the 302 and 206 faults. A test that needs a
// successful reply with content sets `body` itself.
Fault serverFault(std::string method, std::string path, int status, std::map<std::string, std::string> headers = {}) {
    Fault fault;
    fault.method = std::move(method);
    fault.path = std::move(path);
    fault.status = status;
    fault.body = status >= 400 ? "refused" : "";
    fault.headers = std::move(headers);
    return fault;
}

// Since 131 is odd, the pattern takes all 256 values before it repeats: 7, 138, 13 (269 & 0xff)
// and so on. Data shifted by anything but a multiple of 256 therefore differs from the expected
// slice.
QByteArray patternBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) & 0xff);
    return bytes;
}

// Member order matters: members are destroyed in reverse, so `api` and its transfer session go
// before the transport, the clock they were built with and the emulator.
struct DownloadEnv {
    DownloadEnv() {
        session = std::make_shared<std::optional<QuillbornSession>>(
            QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                             QString::fromStdString(emu.accessToken()), std::nullopt});
        // The lambda shares ownership of the optional and reads it on each call, so a test can
        // swap the token or empty `*session` and the transport sees the change without being
        // rebuilt.
        transport = AuthorizedTransport::create([s = session] { return *s; });
        api = std::make_unique<DownloadAPI>(transport, DownloadAPI::makeTransferSession(sessionClock));
        folder = emu.createBackupClient("CLIENT-1", "Testdator");
    }

    // Returns the identifier the emulator gave the file, which is what every DownloadAPI call
    // takes. The upload goes into the folder made in the constructor.
    QString store(const std::string& name, const QByteArray& content) {
        return QString::fromStdString(emu.uploadFile(folder, name, content.toStdString()));
    }

    // Each call makes a new file, target-1, target-2 and so on. After writing `initial` the
    // position is at its end, and the flush makes those bytes visible to the second handle used by
    // contentOf.
    std::shared_ptr<QFile> openTarget(const QByteArray& initial = {}) {
        auto file = std::make_shared<QFile>(dir.filePath(QStringLiteral("target-%1").arg(++targets)));
        EXPECT_TRUE(file->open(QIODevice::ReadWrite | QIODevice::Truncate));
        file->write(initial);
        file->flush();
        return file;
    }

    // Reads through a separate handle after a flush, so the result is what reached the file system
    // and the position of `file` does not move.
    static QByteArray contentOf(QFile& file) {
        file.flush();
        QFile reader(file.fileName());
        EXPECT_TRUE(reader.open(QIODevice::ReadOnly));
        return reader.readAll();
    }

    emulator::EmulatorFixture emu;
    // makeTransferSession takes this clock by reference, so it has to outlive `api` and stays
    // declared before it.
    FakeClock sessionClock;
    std::shared_ptr<std::optional<QuillbornSession>> session;
    std::shared_ptr<AuthorizedTransport> transport;
    std::unique_ptr<DownloadAPI> api;
    std::string folder;
    QTemporaryDir dir;
    int targets = 0;
};

// Runs the task and hands back the DownloadError it threw, so a test can look at kind, status and
// text. Exceptions of other types are not caught here and fail the test by themselves.
template <class T>
DownloadError downloadFailure(QCoro::Task<T> task) {
    try {
        runAsync(std::move(task));
    } catch (const DownloadError& error) {
        return error;
    }
    // FAIL() cannot be used in a function that returns a value. ADD_FAILURE records the failure
    // and goes on, so a placeholder error is needed for the caller's comparisons.
    ADD_FAILURE() << "no DownloadError";
    return DownloadError::unexpectedStatus(0);
}

TEST(DownloadApiRequests, headTellsSizeValidatorsAndName) {
    DownloadEnv env;
    const QString id = env.store("Räkning.pdf", "0123456789AB");
    const DownloadMetadata metadata = runAsync(env.api->fetchMetadata(id, kNotCancelled));
    EXPECT_EQ(metadata.size, 12);
    EXPECT_TRUE(metadata.etag.has_value());
    EXPECT_TRUE(metadata.lastModified.has_value());
    // The name comes back with its "ä" intact, so it survives the trip through the response
    // header.
    EXPECT_EQ(metadata.suggestedFilename, QStringLiteral("Räkning.pdf"));

    env.emu.queueFault(serverFault("HEAD", "/download/files/*", 500));
    const DownloadError error = downloadFailure(env.api->fetchMetadata(id, kNotCancelled));
    EXPECT_EQ(error.kind(), DownloadError::Kind::server);
    EXPECT_EQ(error.statusCode(), 500);
    // A HEAD reply carries no body, so the fault's "refused" cannot arrive and the error text is
    // this fixed marker.
    EXPECT_EQ(error.text(), "<HEAD>");

    // Clearing the log first lets the last check prove that a signed-out call sends nothing at
    // all, rather than sending a request and failing on the answer.
    env.emu.clearRequests();
    *env.session = std::nullopt;
    EXPECT_EQ(downloadFailure(env.api->fetchMetadata(id, kNotCancelled)).kind(), DownloadError::Kind::unauthorized);
    EXPECT_TRUE(env.emu.requests().empty());
}

TEST(DownloadApiRequests, rangesOfChunkRequests) {
    DownloadEnv env;
    const QByteArray content = patternBytes(1000);
    const QString id = env.store("data.bin", content);
    struct Case {
        std::optional<qint64> offset, maxLength;
        const char* range;
        qint64 start;
        bool whole;
    };
    // Offset 100 with length 50 ends at 100 + 50 - 1 = 149, as HTTP ranges include their last
    // byte. In the third case a length without an offset sends no Range, so the whole file comes
    // back despite the 50.
    const Case cases[] = {
        {100, 50, "bytes=100-149", 100, false},
        {100, std::nullopt, "bytes=100-", 100, false},
        {std::nullopt, 50, "", 0, true},
    };
    for (const Case& c : cases) {
        env.emu.clearRequests();
        const auto result = runAsync(env.api->downloadChunk(id, c.offset, c.maxLength, kNotCancelled));
        const auto gets = env.emu.requests("GET", "/download/files/*");
        ASSERT_EQ(gets.size(), 1u);
        EXPECT_EQ(gets[0].header("Range"), c.range);
        EXPECT_EQ(result.startOffset, c.start);
        EXPECT_EQ(result.wasFullResponse, c.whole);
        EXPECT_EQ(result.totalSize, 1000);
        // `whole` is tested first because the length is ignored there. The three cases give 50,
        // 1000 - 100 = 900 and 1000 bytes.
        const qint64 expectedLength = c.whole ? 1000 : c.maxLength.value_or(1000 - c.start);
        EXPECT_EQ(result.bytes, content.mid(c.start, expectedLength));
    }
    // 5000 lies past the end of the 1000 byte file, so the server answers 416 and the call throws
    // instead of returning empty bytes.
    const DownloadError past = downloadFailure(env.api->downloadChunk(id, 5000, std::nullopt, kNotCancelled));
    EXPECT_EQ(past.kind(), DownloadError::Kind::server);
    EXPECT_EQ(past.statusCode(), 416);
}

TEST(DownloadApiRequests, wholeDownloadsReadNoMoreThanTheLimit) {
    DownloadEnv env;
    const QByteArray content = patternBytes(300000);
    const QString id = env.store("data.bin", content);
    struct Case {
        qint64 limit;
        qint64 expected;
    };
    // One above the size, exactly the size, a cut inside the file, and nothing. `expected` is kept
    // apart from `limit` because content.first(300001) would reach past the 300000 bytes. Even a
    // limit of 0 sends one GET.
    for (const Case c : {Case{300001, 300000}, Case{300000, 300000}, Case{1001, 1001}, Case{0, 0}}) {
        env.emu.clearRequests();
        EXPECT_EQ(runAsync(env.api->downloadWhole(id, c.limit, {})), content.first(c.expected)) << c.limit;
        const auto gets = env.emu.requests("GET", "/download/files/*");
        ASSERT_EQ(gets.size(), 1u);
        EXPECT_FALSE(gets[0].hasHeader("Range"));
    }

    // A server sending more than the file it listed is cut at the limit too.
    Fault oversized = serverFault("GET", "/download/files/*", 200);
    // serverFault leaves the body of a 200 empty, so it is filled here. Of the 500000 bytes only
    // the first 17 may come back.
    oversized.body = std::string(500000, 'x');
    oversized.contentType = "application/octet-stream";
    env.emu.queueFault(oversized);
    EXPECT_EQ(runAsync(env.api->downloadWhole(id, 17, {})), QByteArray(17, 'x'));

    env.emu.queueFault(serverFault("GET", "/download/files/*", 503));
    const DownloadError refused = downloadFailure(env.api->downloadWhole(id, 100, {}));
    EXPECT_EQ(refused.kind(), DownloadError::Kind::server);
    EXPECT_EQ(refused.statusCode(), 503);
    EXPECT_EQ(refused.text(), "refused");
    EXPECT_EQ(downloadFailure(env.api->downloadWhole(QStringLiteral("NO-SUCH-FILE"), 100, {})).kind(),
              DownloadError::Kind::fileGone);
}

TEST(DownloadApiRequests, identifiersAreOnePathSegmentAndGoneFilesAreReported) {
    DownloadEnv env;
    EXPECT_EQ(downloadFailure(env.api->downloadChunk("../a/b?c", std::nullopt, std::nullopt, kNotCancelled)).kind(),
              DownloadError::Kind::fileGone);
    const auto gets = env.emu.requests("GET", "/download/files/*");
    ASSERT_EQ(gets.size(), 1u);
    // Both "/" and "?" are escaped, so an identifier can neither add path levels nor start a
    // query. The dots stay as they are, harmless only because they are part of a longer segment.
    EXPECT_EQ(gets[0].path, "/api/v4.3/download/files/..%2Fa%2Fb%3Fc");
    // Percent-encoding leaves ".." unchanged, and alone in its segment it would mean the parent
    // path. The call ends as `transport`, not as a missing file.
    EXPECT_EQ(downloadFailure(env.api->fetchMetadata("..", kNotCancelled)).kind(), DownloadError::Kind::transport);
}

TEST(DownloadApiRequests, unauthorizedRefreshesOnceThenGivesUp) {
    DownloadEnv env;
    const QString id = env.store("a.txt", "hello");
    int hookCalls = 0;
    env.transport->onUnauthorized = [&]() -> QCoro::Task<void> {
        ++hookCalls;
        // The hook has to store the new token in the shared session, because the repeated request
        // is built from there.
        env.session->value().accessToken =
            QString::fromStdString(env.emu.server().issueTokens(env.emu.sub()).accessToken);
        co_return;
    };
    env.emu.server().expireAccessTokens(env.emu.sub());
    EXPECT_EQ(runAsync(env.api->downloadChunk(id, std::nullopt, std::nullopt, kNotCancelled)).bytes, "hello");
    EXPECT_EQ(hookCalls, 1);

    hookCalls = 0;
    // One 401 for the first request and one for its repeat. The hook still runs once, so a server
    // that keeps refusing cannot cause a loop.
    env.emu.queueStatuses("GET", "/download/files/*", {401, 401});
    EXPECT_EQ(downloadFailure(env.api->downloadChunk(id, std::nullopt, std::nullopt, kNotCancelled)).kind(),
              DownloadError::Kind::unauthorized);
    EXPECT_EQ(hookCalls, 1);

    env.transport->onUnauthorized = []() -> QCoro::Task<void> {
        throw std::runtime_error("refresh refused");
        // Never reached, but the co_return makes the lambda a coroutine, so the exception travels
        // through the task the transport awaits instead of leaving the call itself.
        co_return;
    };
    env.emu.queueStatuses("GET", "/download/files/*", {401});
    // An error from the refresh reaches the caller with its own type and is not turned into
    // `unauthorized`.
    EXPECT_THROW(runAsync(env.api->downloadChunk(id, std::nullopt, std::nullopt, kNotCancelled)), std::runtime_error);
}

TEST(DownloadApiRequests, redirectToAnotherOriginIsNotFollowedWithTheToken) {
    DownloadEnv env;
    // A second emulator is a different origin. Its empty request log at the end shows that the
    // redirect, and with it the token, never got there; the caller sees the 302 as a server error.
    emulator::EmulatorFixture other;
    const QString id = env.store("a.txt", "hello");
    env.emu.queueFault(serverFault("GET", "/download/files/*", 302,
                                   {{"Location", other.apiUrl() + "/download/files/" + id.toStdString()}}));
    const DownloadError error = downloadFailure(env.api->downloadChunk(id, std::nullopt, std::nullopt, kNotCancelled));
    EXPECT_EQ(error.kind(), DownloadError::Kind::server);
    EXPECT_EQ(error.statusCode(), 302);
    EXPECT_TRUE(other.requests().empty());
}

TEST(DownloadApiHeaders, contentRangeAndDisposition) {
    const auto range = DownloadAPI::parseContentRange(" bytes 0-99/100\t");
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->start, 0);
    EXPECT_EQ(range->end, 99);
    EXPECT_EQ(range->total, 100);
    // In turn: unknown total, "=" in place of the space, no total, a non-numeric end, and one dash
    // too many. Each gives no value rather than a partly filled range.
    for (const char* bad : {"bytes 0-99/*", "bytes=0-99/100", "bytes 0-99", "bytes 0-x/100", "bytes 1-2-3/9"})
        EXPECT_FALSE(DownloadAPI::parseContentRange(bad).has_value()) << bad;

    struct Case {
        std::optional<QString> header;
        std::optional<QString> name;
    };
    // A usable filename* wins over filename; a bad escape or a missing second apostrophe falls
    // back to the plain one. Only the first two apostrophes separate: utf-8'sv'it's%20'quoted'.txt
    // splits into charset, language and the name "it's 'quoted'.txt". The charset's case does not
    // matter, and an empty name counts as none.
    const Case cases[] = {
        {QStringLiteral("attachment; filename*=UTF-8''R%C3%A4k%20ning.pdf; filename=\"plain.pdf\""),
         QStringLiteral("Räk ning.pdf")},
        {QStringLiteral("attachment; filename=\"plain.pdf\""), QStringLiteral("plain.pdf")},
        {QStringLiteral("attachment; filename*=ISO-8859-1''abc"), std::nullopt},
        {QStringLiteral("attachment; filename=\"\""), std::nullopt},
        {QStringLiteral("attachment; filename*=UTF-8''bad%zz; filename=x.txt"), QStringLiteral("x.txt")},
        {QStringLiteral("attachment; filename*=UTF-8''a'b.txt"), QStringLiteral("a'b.txt")},
        {QStringLiteral("attachment; filename*=utf-8'sv'it's%20'quoted'.txt"), QStringLiteral("it's 'quoted'.txt")},
        {QStringLiteral("attachment; filename*=UTF-8'only-one-apostrophe; filename=y.txt"), QStringLiteral("y.txt")},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadAPI::parseContentDispositionFilename(c.header), c.name)
            << c.header.value_or("-").toStdString();
    EXPECT_EQ(DownloadError::server(416, "x").description(), "Server 416: x");
    EXPECT_EQ(DownloadError::fileGone().description(), "File no longer exists on server");
}

TEST(DownloadApiStream, wholeFileInBlocksWithProgress) {
    DownloadEnv env;
    // Two full blocks and one byte, 131073 in all, so the short last block is covered too and
    // progress is reported three times.
    const QByteArray content = patternBytes(65'536 * 2 + 1);
    const QString id = env.store("big.bin", content);
    auto target = env.openTarget();
    QList<QPair<qint64, qint64>> progress;
    std::optional<QString> seenEtag;
    DownloadAPI::StreamOptions options;
    options.progress = [&](qint64 present, qint64 total) { progress.append({present, total}); };
    // Starting at offset 0 there is no Range to guard, so this value must not be sent; the header
    // checks at the end confirm it.
    options.ifRange = QStringLiteral("\"ignored\"");
    options.onResponseHeaders = [&](std::optional<QString> etag, std::optional<QString>) { seenEtag = etag; };
    const auto result = runAsync(env.api->downloadStream(id, 0, target, options, kNotCancelled));
    EXPECT_EQ(DownloadEnv::contentOf(*target), content);
    EXPECT_EQ(result.bytesWritten, content.size());
    EXPECT_EQ(result.totalSize, content.size());
    EXPECT_EQ(result.etag, seenEtag);
    const qint64 total = content.size();
    EXPECT_EQ(progress, (QList<QPair<qint64, qint64>>{{65'536, total}, {131'072, total}, {total, total}}));
    const auto gets = env.emu.requests("GET", "/download/files/*");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_FALSE(gets[0].hasHeader("Range"));
    EXPECT_FALSE(gets[0].hasHeader("If-Range"));
}

TEST(DownloadApiStream, resumesWithRangeAndRestartsOnChangedValidator) {
    // Both rounds send the same request. With the old ETag still valid the server returns the rest
    // from 1000; after changeEtag it sends the whole file, and the 1000 bytes already there must
    // be discarded.
    for (bool changed : {false, true}) {
        DownloadEnv env;
        const QByteArray content = patternBytes(200'000);
        const QString id = env.store("big.bin", content);
        const auto first = runAsync(env.api->downloadStream(id, 0, env.openTarget(), {}, kNotCancelled));
        ASSERT_TRUE(first.etag.has_value());
        env.emu.clearRequests();
        if (changed)
            env.emu.server().changeEtag(id.toStdString());
        auto target = env.openTarget(content.left(1000));
        // A partial reply is written at the file's current position, so the caller must place it
        // at the same offset it passes to downloadStream.
        target->seek(1000);
        qint64 firstProgress = -1;
        DownloadAPI::StreamOptions options;
        options.progress = [&](qint64 present, qint64) {
            if (firstProgress < 0)
                firstProgress = present;
        };
        options.ifRange = first.etag;
        const auto result = runAsync(env.api->downloadStream(id, 1000, target, options, kNotCancelled));
        EXPECT_EQ(DownloadEnv::contentOf(*target), content) << changed;
        // bytesWritten counts this transfer only: 200000 - 1000 = 199000 on a resume. Progress
        // counts what the file holds, so its first report is 1000 + 65536 = 66536 on a resume and
        // 65536 after a restart.
        EXPECT_EQ(result.bytesWritten, changed ? 200'000 : 199'000);
        EXPECT_EQ(firstProgress, changed ? 65'536 : 1000 + 65'536);
        const auto gets = env.emu.requests("GET", "/download/files/*");
        ASSERT_EQ(gets.size(), 1u);
        EXPECT_EQ(gets[0].header("Range"), "bytes=1000-");
        EXPECT_EQ(QString::fromStdString(gets[0].header("If-Range")), *first.etag);
    }
}

TEST(DownloadApiStream, droppedConnectionKeepsWrittenBlocks) {
    DownloadEnv env;
    const QByteArray content = patternBytes(200'000);
    const QString id = env.store("big.bin", content);
    Fault drop;
    drop.method = "GET";
    drop.path = "/download/files/*";
    drop.dropAfterBodyBytes = 100'000;
    env.emu.queueFault(drop);
    auto target = env.openTarget();
    EXPECT_THROW(runAsync(env.api->downloadStream(id, 0, target, {}, kNotCancelled)), std::exception);
    // What reached the file is a prefix of the content and never past the
    // drop; how much arrived before the connection broke depends on the
    // network stack (when the stack reports the cut body as ended, the held
    // tail is written too before the short length fails the download).
    const QByteArray written = DownloadEnv::contentOf(*target);
    EXPECT_LE(written.size(), 100'000);
    EXPECT_EQ(written, content.left(written.size()));
}

TEST(DownloadApiStream, aTargetThatRefusesWritesEndsTheDownload) {
    DownloadEnv env;
    const QString id = env.store("big.bin", patternBytes(300'000));
    const QString path = env.dir.filePath("read-only.bin");
    // Creates the empty file; the temporary QFile closes at the end of the statement. It must
    // exist already, since opening with ReadOnly does not create it.
    QFile(path).open(QIODevice::WriteOnly);
    auto target = std::make_shared<QFile>(path);
    ASSERT_TRUE(target->open(QIODevice::ReadOnly));
    const DownloadError error = downloadFailure(env.api->downloadStream(id, 0, target, {}, kNotCancelled));
    EXPECT_EQ(error.kind(), DownloadError::Kind::localFileError);
}

TEST(DownloadApiStream, refusedRepliesLeaveTheFileAlone) {
    DownloadEnv env;
    const QByteArray content = patternBytes(5000);
    const QString id = env.store("a.bin", content);
    auto target = env.openTarget("partial");
    // 7 is the length of "partial", so any byte written by mistake would be appended and change
    // the final comparison.
    target->seek(7);
    const DownloadError past = downloadFailure(env.api->downloadStream(id, 9000, target, {}, kNotCancelled));
    EXPECT_EQ(past.statusCode(), 416);
    // The reply claims success but starts at 0 while 1000 was asked for. Writing it would put the
    // wrong bytes at the resume point, so the Content-Range start is checked before the file is
    // touched.
    env.emu.queueFault(serverFault("GET", "/download/files/*", 206, {{"Content-Range", "bytes 0-4999/5000"}}));
    const DownloadError mismatch = downloadFailure(env.api->downloadStream(id, 1000, target, {}, kNotCancelled));
    EXPECT_EQ(mismatch.text(), "Content-Range start mismatch: requested 1000, got 0");
    EXPECT_EQ(DownloadEnv::contentOf(*target), "partial");
}

TEST(DownloadApiStream, throttleIsAskedOncePerBlock) {
    DownloadEnv env;
    FakeClock clock;
    env.api->downloadThrottle = std::make_shared<BandwidthThrottle>(clock, 1'000'000'000);
    const QByteArray content = patternBytes(65'537);
    const QString id = env.store("a.bin", content);
    auto target = env.openTarget();
    runAsync(env.api->downloadStream(id, 0, target, {}, kNotCancelled));
    EXPECT_EQ(DownloadEnv::contentOf(*target), content);
    // The bucket starts full at the rate, and nobody moves this clock, so no tokens flow back.
    // What is missing is exactly the body: one block of 65536 and the last single byte.
    EXPECT_EQ(env.api->downloadThrottle->availableTokens(), 1'000'000'000 - 65'537);
}

// A set limit holds the transfer back on its own thread until the throttle
// (on its clock) lets the bytes through: the body arrives whole, and the
// throttle's clock moved by the rate's time for all but the full bucket it
// started with.
TEST(DownloadApiStream, aSetLimitPacesTheTransferByTheThrottlesClock) {
    using namespace std::chrono_literals;
    DownloadEnv env;
    FakeClock clock;
    constexpr qint64 kRate = 100'000;
    env.api->downloadThrottle = std::make_shared<BandwidthThrottle>(clock, kRate);
    const QByteArray content = patternBytes(450'000);
    const QString id = env.store("paced.bin", content);
    auto target = env.openTarget();
    PacedRun paced;

    // The transfer waits on the throttle's clock, which is fake and stands still by itself, so
    // this run goes through runPaced, which is given that clock, instead of runAsync.
    const DownloadAPI::StreamResult result =
        runPaced(clock, env.api->downloadStream(id, 0, target, {}, kNotCancelled), &paced);

    EXPECT_EQ(result.bytesWritten, content.size());
    EXPECT_EQ(DownloadEnv::contentOf(*target), content);
    // The full bucket covers the first 100000 bytes; the other 350000 at 100000 per second take
    // 3.5 s. The upper bound excludes a run that pays for all 450000 bytes, which would take 4.5
    // s.
    EXPECT_GE(paced.total(), 3500ms);
    EXPECT_LT(paced.total(), 4s);
}

}  // namespace download_api_test
}  // namespace quillborn
