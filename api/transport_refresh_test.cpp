// One refresh and one repeat on 401, the same for every endpoint family: the
// expired token is answered 401, the transport's hook renews it once, and the
// repeated request carries the new token.

#include "api/authorized_transport.h"
#include "api/download_api.h"
#include "api/policy_api.h"
#include "api/upload_api.h"
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "emulator/testing/emulator_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThreadPool>
#include <functional>

namespace quillborn {
namespace transport_refresh_test {

const CancellationToken kNotCancelled = CancellationToken::none();

// The emulator over TLS (upload URLs must be https) and a transport whose hook
// issues a fresh token.
struct RefreshBed {
    // The members are already built when this runs, the emulator included. The provider and the
    // hook capture this, so a bed must not be copied or moved. The folder and file are made
    // through the emulator directly, not through the transport, so they cause no refresh.
    RefreshBed() {
        session = QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                                   QString::fromStdString(emu.accessToken()), std::nullopt};
        transport = AuthorizedTransport::create([this] { return session; });
        // Counts its runs and replaces only the access token; the API address and the rest of the
        // session stay as they were.
        transport->onUnauthorized = [this]() -> QCoro::Task<void> {
            ++refreshes;
            // Writes to the same optional that the provider returns, which is how the repeated
            // request gets the new token.
            session->accessToken = QString::fromStdString(emu.server().issueTokens(emu.sub()).accessToken);
            co_return;
        };
        folder = QString::fromStdString(emu.createBackupClient("CLIENT-1", "Testdator"));
        // The five bytes of "hello" are the source of the sizes and contents that the download
        // cases expect.
        fileId = QString::fromStdString(emu.uploadFile(folder.toStdString(), "a.txt", "hello"));
    }

    QString caFile() const { return QString::fromStdString(emu.caCertificatePath().string()); }
    // Makes a new client with its own HTTP session for each use. The transport is shared, so the
    // refresh count covers them all.
    UploadAPI upload() {
        return UploadAPI(transport, UploadAPI::makeTransferSession(sessionClock, caFile()), clock, workers);
    }
    DownloadAPI download() { return DownloadAPI(transport, DownloadAPI::makeTransferSession(sessionClock, caFile())); }
    // Takes the client's default options and adds the emulator's certificate authority, without
    // which its TLS certificate would not be accepted.
    std::shared_ptr<APIClient> api() {
        HttpSessionOptions options = APIClient::defaultSessionOptions();
        options.extraCaCertificatesFile = caFile();
        return APIClient::create(transport, std::make_shared<HttpSession>(options, sessionClock), clock);
    }
    // Must run while the token still works, or opening the session would itself use up the one
    // refresh. The declared size of 3 matches the "abc" that the chunk case sends.
    QUrl openUploadSession() {
        const FileMetadata metadata{"b.txt", folder, 3, "2024-05-01T10:00:00.000Z", 1};
        const QString id = runAsync(upload().initialize(metadata, kNotCancelled));
        return UploadAPI::chunkURL(id, session->apiURL);
    }

    // Declared first, so it is built before the members that use it and destroyed after them.
    emulator::EmulatorFixture emu{true};
    FakeClock clock;
    // Drives the HTTP sessions, while clock goes to the API clients themselves.
    FakeClock sessionClock;
    QThreadPool workers;
    std::optional<QuillbornSession> session;
    std::shared_ptr<AuthorizedTransport> transport;
    int refreshes = 0;
    QString folder;
    QString fileId;
    QTemporaryDir dir;
};

// The method and path pick the case's own requests out of the emulator's log, so they must match
// what the call really sends.
struct RefreshCase {
    const char* name;
    const char* method;
    const char* path;  // as the emulator's request log matches it
    // Runs the call once the token has expired; `prepared` is what the
    // case's preparation returned (an upload URL).
    std::function<void(RefreshBed&, const QUrl& prepared)> call;
    // Set for the calls that work on an existing upload session: put, status and cancel.
    bool needsUploadSession = false;
};

void PrintTo(const RefreshCase& c, std::ostream* os) {
    *os << c.name;
}

const RefreshCase kCases[] = {
    {"ApiGet", "GET", "/api/v4.3/backup/policy",
     [](RefreshBed& bed, const QUrl&) {
         const std::shared_ptr<APIClient> client = bed.api();
         // The client is passed as a parameter because a coroutine copies its parameters into its
         // frame, while captures stay in the closure, here a temporary.
         runAsync([](std::shared_ptr<APIClient> c) -> QCoro::Task<void> {
             const PolicyAPI policy(c);
             co_await policy.fetch(kNotCancelled);
         }(client));
     }},
    {"UploadOpen", "POST", "/upload/resumable",
     [](RefreshBed& bed, const QUrl&) {
         const FileMetadata metadata{"c.txt", bed.folder, 3, "2024-05-01T10:00:00.000Z", 1};
         EXPECT_FALSE(runAsync(bed.upload().initialize(metadata, kNotCancelled)).isEmpty());
     }},
    {"UploadPut", "PUT", "/upload/resumable",
     [](RefreshBed& bed, const QUrl& url) {
         // Three bytes from offset 0 put the next offset at 3, the end of the file.
         EXPECT_EQ(runAsync(bed.upload().putChunk(url, 0, "abc", 3, kNotCancelled)), 3);
     },
     true},
    {"UploadStatus", "PUT", "/upload/resumable",
     [](RefreshBed& bed, const QUrl& url) { runAsync(bed.upload().queryStatus(url, 3, kNotCancelled)); }, true},
    {"UploadCancel", "DELETE", "/upload/resumable",
     [](RefreshBed& bed, const QUrl& url) { runAsync(bed.upload().cancel(url, kNotCancelled)); }, true},
    {"UploadMultipart", "POST", "/upload",
     [](RefreshBed& bed, const QUrl&) {
         runAsync(bed.upload().uploadSmallFile("d.txt", bed.folder, "2024-05-01T10:00:00.000Z", "xyz", kNotCancelled));
     }},
    {"DownloadHead", "HEAD", "/download/files/*",
     [](RefreshBed& bed, const QUrl&) {
         EXPECT_EQ(runAsync(bed.download().fetchMetadata(bed.fileId, kNotCancelled)).size, 5);
     }},
    {"DownloadGet", "GET", "/download/files/*",
     [](RefreshBed& bed, const QUrl&) {
         EXPECT_EQ(runAsync(bed.download().downloadChunk(bed.fileId, std::nullopt, std::nullopt, kNotCancelled)).bytes,
                   "hello");
     }},
    {"DownloadWhole", "GET", "/download/files/*",
     [](RefreshBed& bed, const QUrl&) {
         EXPECT_EQ(runAsync(bed.download().downloadWhole(bed.fileId, 100, kNotCancelled)), "hello");
     }},
    {"DownloadStream", "GET", "/download/files/*",
     [](RefreshBed& bed, const QUrl&) {
         auto target = std::make_shared<QFile>(bed.dir.filePath(QStringLiteral("target")));
         ASSERT_TRUE(target->open(QIODevice::ReadWrite));
         EXPECT_EQ(runAsync(bed.download().downloadStream(bed.fileId, 0, target, {}, kNotCancelled)).bytesWritten, 5);
         // QFile buffers its writes, and the second handle below sees only what has been flushed.
         target->flush();
         QFile written(target->fileName());
         ASSERT_TRUE(written.open(QIODevice::ReadOnly));
         EXPECT_EQ(written.readAll(), "hello");
     }},
};

class RefreshOn401 : public ::testing::TestWithParam<RefreshCase> {};

// The order of the preparation matters: open the upload session, note the old token, expire it,
// then clear the log. The two requests counted afterwards can only come from the call under test.
TEST_P(RefreshOn401, RenewsTheTokenOnceAndRepeatsWithTheNewOne) {
    const RefreshCase& c = GetParam();
    RefreshBed bed;
    const QUrl uploadURL = c.needsUploadSession ? bed.openUploadSession() : QUrl();
    // Copied before the call, because the hook overwrites the token in the session.
    const std::string oldToken = bed.session->accessToken.toStdString();
    bed.emu.server().expireAccessTokens(bed.emu.sub());
    bed.emu.clearRequests();

    c.call(bed, uploadURL);

    EXPECT_EQ(bed.refreshes, 1);
    const auto seen = bed.emu.requests(c.method, c.path);
    // An ASSERT, since the lines below index both entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + oldToken);
    EXPECT_EQ(seen[0].status, 401);
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer " + bed.session->accessToken.toStdString());
    // Shows only that the new token was accepted; the result of the call is checked, where it
    // matters, inside the case.
    EXPECT_NE(seen[1].status, 401);
}

// The token stays valid here. The emulator is told to answer 401 twice whatever the token, so the
// repeat after the refresh fails too.
TEST_P(RefreshOn401, ASecondUnauthorizedReplyIsFinalAfterOneRefresh) {
    const RefreshCase& c = GetParam();
    RefreshBed bed;
    const QUrl uploadURL = c.needsUploadSession ? bed.openUploadSession() : QUrl();
    bed.emu.clearRequests();
    bed.emu.queueStatuses(c.method, c.path, {401, 401});

    // Each family reports a final 401 with its own error type, so only the fact of an exception is
    // checked.
    EXPECT_ANY_THROW(c.call(bed, uploadURL));

    EXPECT_EQ(bed.refreshes, 1);
    // Two requests and no third: a second 401 starts neither another refresh nor another try.
    EXPECT_EQ(bed.emu.requests(c.method, c.path).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Families, RefreshOn401, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace transport_refresh_test
}  // namespace quillborn
