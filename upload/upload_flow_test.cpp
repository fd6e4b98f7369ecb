/*
 * Drives UploadCoordinator end to end against a local emulator and checks what the server
 * received, what the resume database still holds and which state or error came out. Every test
 * builds a fresh FlowEnv, or one per table row, so no session, file or row leaks between cases. A
 * test usually writes a file, queues server faults or saves a resume row, runs the upload, then
 * reads the recorded requests. The coordinators of one FlowEnv share its database, so a second
 * coordinator stands for a restarted process. Retry and pause waits run on a fake clock that
 * drive() pushes forward, while plain runs go through runAsync.
 */
#include "core/testing/async_test.h"
#include "core/testing/event_pump.h"
#include "core/testing/fake_clock.h"
#include "core/testing/log_capture.h"
#include "emulator/testing/emulator_fixture.h"
#include "files/private_cache.h"
#include "files/testing/fake_file_system.h"
#include "persistence/resume_db.h"
#include "upload/resumable_sha256.h"
#include "upload/upload_coordinator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <random>

namespace quillborn {
namespace upload_flow_test {

using namespace std::chrono_literals;
using emulator::Fault;
constexpr qint64 MiB = 1024 * 1024;

// Faults built here apply to the resumable endpoint alone. With the default times of 1, a test
// that needs several replies queues several faults, in the order the requests will come.
Fault statusFault(std::string method, int status, std::map<std::string, std::string> headers = {}, int times = 1) {
    Fault fault;
    fault.method = std::move(method);
    fault.path = "/upload/resumable";
    fault.status = status;
    fault.headers = std::move(headers);
    fault.times = times;
    return fault;
}

// The same seed and size give the same bytes again, so a test can regenerate the content for a
// comparison instead of keeping it. Different seeds keep the files of different tests distinct.
QByteArray randomBytes(qint64 size, unsigned seed = 1) {
    std::mt19937_64 rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    auto* words = reinterpret_cast<std::uint64_t*>(bytes.data());
    for (qint64 i = 0; i < size / 8; ++i)
        words[i] = rng();
    // Fills the tail that does not make up a whole 64-bit word. For 100 bytes the first loop
    // writes 12 words, bytes 0 to 95, and this one writes bytes 96 to 99; without it they would
    // stay uninitialized.
    for (qint64 i = size / 8 * 8; i < size; ++i)
        bytes[i] = char(rng());
    return bytes;
}

QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// The emulator over TLS, a resume database and coordinators on a fake clock.
struct FlowEnv {
    FlowEnv() {
        session = std::make_shared<std::optional<QuillbornSession>>(
            QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                             QString::fromStdString(emu.accessToken()), std::nullopt});
        // The lambda holds the shared pointer and reads the session at call time, so a token
        // replaced later in env.session is seen by following requests. Capturing the session value
        // instead would freeze the first token.
        transport = AuthorizedTransport::create([s = session] { return *s; });
        // The transfer session gets sessionClock and the API gets clock. drive() advances clock
        // alone, so skipping a retry wait cannot make an HTTP time limit expire.
        api = std::make_unique<UploadAPI>(
            transport,
            UploadAPI::makeTransferSession(sessionClock, QString::fromStdString(emu.caCertificatePath().string())),
            clock, workers);
        resumeDB = std::make_shared<ResumeDB>(dir.filePath("resume.sqlite"), clock);
        folder = QString::fromStdString(emu.createBackupClient("CLIENT-1", "Testdator"));
    }

    // Each call builds a new coordinator with no memory of earlier runs; what it knows about an
    // interrupted upload comes from the shared resume database.
    std::shared_ptr<UploadCoordinator> coordinator() {
        return std::make_shared<UploadCoordinator>(*api, resumeDB, clock, fileSystem, workers, availability);
    }

    // The name may contain directories, which are created first. The QFile is closed when the
    // function returns, so size and modification date are settled before an upload looks at the
    // path.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    // Searches the tree below the backup client's folder by bare name and returns the first match,
    // or nullopt when the upload left nothing there.
    std::optional<emulator::EmulatorServer::Item> serverFile(const std::string& name) {
        for (const auto& item : emu.server().listTree(folder.toStdString()))
            if (item.name == name)
                return item;
        return std::nullopt;
    }

    std::vector<std::string> putRanges() {
        std::vector<std::string> ranges;
        for (const auto& request : emu.requests("PUT", "/upload/resumable"))
            ranges.push_back(request.header("Content-Range"));
        return ranges;
    }

    // Runs a task; sleeps on the fake clock end at once. Returns the fake time slept.
    template <class T>
    std::chrono::nanoseconds drive(QCoro::Task<T>& task) {
        const auto start = clock.monotonic();
        // The watchdog measures real time, because fake time leaps ahead with every sleeper. A
        // stuck task thus fails the test after 60 seconds instead of looping forever.
        QElapsedTimer watchdog;
        watchdog.start();
        EventPump events;
        while (!task.isReady() && watchdog.elapsed() < 60'000) {
            // Events are pumped before the clock moves, so network replies and resumed coroutines
            // get their turn. The clock jumps only when something sleeps on it, which keeps the
            // returned time equal to the waits the task asked for.
            events.pump();
            if (clock.sleeperCount() > 0)
                clock.advanceToNextSleeper();
        }
        // The task is left unconsumed: the caller still has to pass it to runAsync or
        // uploadFailure to get its result or exception.
        EXPECT_TRUE(task.isReady()) << "upload hung";
        return clock.monotonic() - start;
    }

    std::optional<ResumableUpload> row(const QString& path) { return runAsync(resumeDB->loadUpload(path)); }

    emulator::EmulatorFixture emu{true};
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<const FileSystem> fileSystem = std::make_shared<PosixFileSystem>();
    // A QThreadPool cannot be copied, so the API and the coordinators work on this very object.
    // Members are destroyed in reverse order of declaration, which removes api before the pool and
    // the clocks; keep api below them.
    QThreadPool workers;
    FakeClock sessionClock;  // the HTTP exchange limits, apart from the paced waits
    std::shared_ptr<std::optional<QuillbornSession>> session;
    std::shared_ptr<AuthorizedTransport> transport;
    std::unique_ptr<UploadAPI> api;
    std::shared_ptr<ResumeDB> resumeDB;
    SystemLocalAvailability availability;
    QString folder;
};

// Turns the expected exception into a value the test can inspect. Exceptions of other types pass
// through and fail the test. When the upload succeeds, a failure is recorded and a placeholder
// transport error returned, so the caller's checks still have something to read.
UploadError uploadFailure(QCoro::Task<UploadResult> task) {
    try {
        runAsync(std::move(task));
    } catch (const UploadError& error) {
        return error;
    }
    ADD_FAILURE() << "no UploadError";
    return UploadError::transport({});
}

TEST(UploadFlow, twentyMiBGoesInThreeChunksWithEvidence) {
    FlowEnv env;
    const QByteArray content = randomBytes(20 * MiB);
    const QString path = env.writeFile("Documents/report.pdf", content);
    auto coordinator = env.coordinator();
    const UploadResult result =
        runAsync(coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none()));

    // Chunks are 8 MiB, 8388608 bytes, and range ends are inclusive: 20 MiB splits into 8 + 8 + 4
    // MiB, the last one ending at 20971519.
    EXPECT_EQ(env.putRanges(), (std::vector<std::string>{"bytes 0-8388607/20971520", "bytes 8388608-16777215/20971520",
                                                         "bytes 16777216-20971519/20971520"}));
    ASSERT_TRUE(result.evidence.has_value());
    EXPECT_EQ(result.evidence->sha256, sha256(content));
    EXPECT_EQ(result.evidence->size, 20 * MiB);
    EXPECT_EQ(result.evidence->modified, FileMetadata::formatModified(QFileInfo(path).lastModified()));
    EXPECT_EQ(result.bytesUploaded, 20 * MiB);
    EXPECT_EQ(coordinator->state(), UploadState::completed(result));
    const auto file = env.serverFile("report.pdf");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(env.emu.server().fileContent(file->id), content.toStdString());
    // A completed upload removes its resume row by default; a leftover row would make the next run
    // query a finished session.
    EXPECT_FALSE(env.row(path).has_value());
}

TEST(UploadFlow, interruptedUploadResumesAtTheServersOffset) {
    FlowEnv env;
    const QByteArray content = randomBytes(9 * MiB, 2);
    const QString path = env.writeFile("big.bin", content);
    {
        // The process "dies" right after the first acknowledged chunk.
        auto first = env.coordinator();
        // Cancelling through the token passed to upload() leaves the server session and the row in
        // place, which is what makes resuming possible. Calling coordinator->cancel() instead ends
        // both, as cancelDuringChunksEndsSessionAndRow shows.
        CancellationSource kill;
        QObject::connect(first.get(), &UploadCoordinator::stateChanged, [&] {
            if (first->state().kind == UploadState::Kind::uploading
                && first->state().progress.bytesUploaded == UploadCoordinator::chunkSize)
                kill.cancel();
        });
        EXPECT_THROW(runAsync(first->upload(path, env.folder, std::nullopt, kill.token())), CancelledError);
    }
    const auto row = env.row(path);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->offset, UploadCoordinator::chunkSize);
    // The saved hash state belongs to offset 8388608. uploadResumable keeps it when the server
    // reports that same offset and drops it otherwise.
    EXPECT_EQ(row->digestState->size(), 42);

    // Forgets the first run's requests, so the lists below describe the second coordinator alone.
    env.emu.clearRequests();
    auto second = env.coordinator();
    const UploadResult result = runAsync(second->upload(path, env.folder, std::nullopt, CancellationToken::none()));
    // The first PUT asks for the server's offset and carries no data; the second sends just the
    // remaining 1 MiB, from 8388608 to 9437183. With no POST, no new session was opened.
    EXPECT_EQ(env.putRanges(), (std::vector<std::string>{"bytes */9437184", "bytes 8388608-9437183/9437184"}));
    EXPECT_TRUE(env.emu.requests("POST", "/upload/resumable").empty());
    ASSERT_TRUE(result.evidence.has_value());
    EXPECT_EQ(result.evidence->sha256, sha256(content));
    EXPECT_EQ(env.emu.server().fileContent(env.serverFile("big.bin")->id), content.toStdString());
}

TEST(UploadFlow, partialAcknowledgementIsHonoured) {
    FlowEnv env;
    const QByteArray content = randomBytes(3000, 3);
    const QString path = env.writeFile("small.bin", content);
    // A Range of 0-999 acknowledges 1000 of the 3000 bytes sent, so the next PUT must start at
    // 1000, not at 3000. Bytes 1000 to 2999 travel twice but must enter the hash once. Both
    // replies are scripted, so the stored file is not compared here.
    env.emu.queueFault(statusFault("PUT", 308, {{"Range", "bytes=0-999"}}));
    env.emu.queueFault(statusFault("PUT", 201, {{"Range", "bytes=0-2999"}}));
    auto coordinator = env.coordinator();
    const UploadResult result =
        runAsync(coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none()));
    EXPECT_EQ(env.putRanges(), (std::vector<std::string>{"bytes 0-2999/3000", "bytes 1000-2999/3000"}));
    ASSERT_TRUE(result.evidence.has_value());
    EXPECT_EQ(result.evidence->sha256, sha256(content));
}

TEST(UploadFlow, brokenAcknowledgementsEndTheSession) {
    struct Case {
        std::vector<std::string> ranges;  // Range headers of the 308 replies, in order
        QString message;
    };
    // The first case acknowledges bytes 0 to 3000, offset 3001, one more than the file has. In the
    // second, the first reply moves the offset to 1000 and the next three leave it there; the
    // third standstill ends the upload, hence four replies.
    const Case cases[] = {
        {{"bytes=0-3000"}, "server acknowledged offset 3001 after PUT of bytes 0..<3000 of 3000"},
        {{"bytes=0-999", "bytes=0-999", "bytes=0-999", "bytes=0-999"},
         "server acknowledged no progress at offset 1000 3 times"},
    };
    for (const Case& c : cases) {
        FlowEnv env;
        const QString path = env.writeFile("small.bin", randomBytes(3000, 4));
        for (const auto& range : c.ranges)
            env.emu.queueFault(statusFault("PUT", 308, {{"Range", range}}));
        auto coordinator = env.coordinator();
        const UploadError error =
            uploadFailure(coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none()));
        EXPECT_EQ(error.kind(), UploadError::Kind::protocolViolation);
        EXPECT_EQ(error.text(), c.message);
        // A protocol violation ends the session on the server and drops the row, so a later upload
        // starts afresh instead of resuming from an offset that cannot be relied on.
        EXPECT_EQ(env.emu.requests("DELETE", "/upload/resumable").size(), 1u);
        EXPECT_FALSE(env.row(path).has_value());
    }
}

TEST(UploadFlow, chunkRetriesWaitByStatus) {
    struct Case {
        std::vector<int> statuses;
        std::chrono::seconds waited;
        bool succeeds;
        int finalStatus;
    };
    // The time is the sum of the waits. Two 503 replies cost 3 seconds together, two 429 replies
    // 15. A third 503 gives up without another wait, so the sum stays at 3, and a 400 is not
    // retried at all. finalStatus is read only for failing cases.
    const Case cases[] = {
        {{503, 503}, 3s, true, 0},
        {{429, 429}, 15s, true, 0},
        {{503, 503, 503}, 3s, false, 503},
        {{400}, 0s, false, 400},
    };
    for (const Case& c : cases) {
        FlowEnv env;
        const QByteArray content = randomBytes(5000, 5);
        const QString path = env.writeFile("a.bin", content);
        env.emu.queueStatuses("PUT", "/upload/resumable", c.statuses);
        auto coordinator = env.coordinator();
        // The task stays in a variable because drive() polls it first; afterwards it is moved out
        // for its result or its error.
        auto task = coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none());
        EXPECT_EQ(env.drive(task), c.waited) << c.statuses.size();
        if (c.succeeds) {
            EXPECT_EQ(runAsync(std::move(task)).evidence->sha256, sha256(content));
        } else {
            const UploadError error = uploadFailure(std::move(task));
            EXPECT_EQ(error.statusCode(), c.finalStatus);
            ASSERT_TRUE(env.row(path).has_value());  // the next upload continues there
            // No chunk was acknowledged, so the row still has the offset 0 that openNewSession
            // stored.
            EXPECT_EQ(env.row(path)->offset, 0);
        }
    }
}

TEST(UploadFlow, expiredTokenIsRefreshedOnce) {
    FlowEnv env;
    int refreshes = 0;
    // The handler puts a new token into the shared session, where the transport's lambda finds it.
    // Being a coroutine, it uses captures that live in the stored closure, so env and refreshes
    // must outlive the upload.
    env.transport->onUnauthorized = [&]() -> QCoro::Task<void> {
        ++refreshes;
        env.session->value().accessToken =
            QString::fromStdString(env.emu.server().issueTokens(env.emu.sub()).accessToken);
        co_return;
    };
    // Expires the token that FlowEnv already placed in the session, so the client starts with one
    // the server refuses.
    env.emu.server().expireAccessTokens(env.emu.sub());
    const QString path = env.writeFile("a.bin", randomBytes(100, 6));
    auto coordinator = env.coordinator();
    EXPECT_TRUE(
        runAsync(coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none())).evidence.has_value());
    EXPECT_EQ(refreshes, 1);
}

TEST(UploadFlow, emptyFileGoesInOneMultipartRequest) {
    FlowEnv env;
    const QString path = env.writeFile("empty.txt", {});
    auto coordinator = env.coordinator();
    const UploadResult result =
        runAsync(coordinator->upload(path, env.folder, QStringLiteral("tom.txt"), CancellationToken::none()));
    // With no bytes to chunk, the file bypasses the resumable endpoint: no session, no row and no
    // evidence, yet the state is completed and the file exists under the given server name.
    EXPECT_EQ(result.bytesUploaded, 0);
    EXPECT_FALSE(result.evidence.has_value());
    EXPECT_EQ(coordinator->state().kind, UploadState::Kind::completed);
    EXPECT_EQ(env.emu.requests("POST", "/upload").size(), 1u);
    EXPECT_TRUE(env.emu.requests("POST", "/upload/resumable").empty());
    EXPECT_TRUE(env.serverFile("tom.txt").has_value());
    EXPECT_FALSE(env.row(path).has_value());
}

TEST(UploadFlow, bundleArrivesZippedAndLeavesNothingBehind) {
    FlowEnv env;
    env.writeFile("Apps/Tool.app/Contents/Info.plist", "<plist/>");
    env.writeFile("Apps/Tool.app/Contents/MacOS/tool", randomBytes(70'000, 7));
    const QString bundle = env.dir.filePath("Apps/Tool.app");
    // An earlier archive's row never resumes: its session is ended first.
    ResumableUpload old;
    // Size, date and parent are left unset. For a bundle they do not matter: uploadResumable
    // treats any stored row as stale and cancels its session before opening a new one.
    old.filePath = bundle;
    old.uploadId = QStringLiteral("old-session");
    old.serverFilename = QStringLiteral("Tool.app.qbbundle.zip");
    runAsync(env.resumeDB->saveUpload(old));

    auto coordinator = env.coordinator();
    const UploadResult result = runAsync(
        coordinator->upload(bundle, env.folder, QStringLiteral("Tool.app.qbbundle.zip"), CancellationToken::none()));
    EXPECT_EQ(result.filePath, bundle);
    EXPECT_FALSE(result.evidence.has_value());
    const auto deletes = env.emu.requests("DELETE", "/upload/resumable");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].query, "uploadid=old-session");

    const auto file = env.serverFile("Tool.app.qbbundle.zip");
    ASSERT_TRUE(file.has_value());
    // For a bundle, bytesUploaded counts the bytes of the archive, not those of the files inside
    // it.
    EXPECT_EQ(file->size, result.bytesUploaded);
    // The private cache must be empty again after the upload, hidden entries included, so the
    // temporary archive cannot pile up there.
    EXPECT_TRUE(QDir(PrivateCache::directory()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    QTemporaryDir unpacked;
    QFile zip(unpacked.filePath("a.zip"));
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write(QByteArray::fromStdString(*env.emu.server().fileContent(file->id)));
    // Closing flushes the buffered bytes to disk; the unzip process started below would otherwise
    // read a truncated archive.
    zip.close();
    QProcess unzip;
    unzip.setWorkingDirectory(unpacked.path());
    unzip.start("/usr/bin/unzip", {"-q", "a.zip"});
    ASSERT_TRUE(unzip.waitForFinished());
    QFile tool(unpacked.filePath("Tool.app/Contents/MacOS/tool"));
    ASSERT_TRUE(tool.open(QIODevice::ReadOnly));
    // Regenerates the tool's content from the same size and seed, which proves that the bytes
    // survived zipping, upload and unpacking.
    EXPECT_EQ(tool.readAll(), randomBytes(70'000, 7));
}

TEST(UploadFlow, storedForeignUploadUrlIsNeverContacted) {
    FlowEnv env;
    const QByteArray content = randomBytes(4000, 8);
    const QString path = env.writeFile("a.bin", content);
    ResumableUpload row;
    row.filePath = path;
    row.fileSize = content.size();
    // Size, date, parent and name must all match the file. With any mismatch uploadResumable would
    // take the stale-row branch, which drops a foreign URL without logging, and the check of the
    // message below would fail.
    row.fileModified = FileMetadata::formatModified(QFileInfo(path).lastModified());
    row.uploadId = QStringLiteral("https://evil.example/api/v4.3/upload/resumable?uploadid=x");
    row.parentId = env.folder;
    row.serverFilename = QStringLiteral("a.bin");
    runAsync(env.resumeDB->saveUpload(row));

    LogCapture log;
    auto coordinator = env.coordinator();
    EXPECT_TRUE(
        runAsync(coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none())).evidence.has_value());
    EXPECT_TRUE(
        log.contains("Persisted upload URL for <private> is not bound to the API origin — dropping row and "
                     "re-initializing"));
    EXPECT_EQ(env.putRanges(), (std::vector<std::string>{"bytes 0-3999/4000"}));
}

TEST(UploadFlow, staleRowWhoseSessionIsGoneOrBroken) {
    struct Case {
        int deleteStatus;
        bool uploads;
    };
    // 410 and 403 mean that the old session no longer exists for this client, so the row is
    // dropped and the upload goes ahead. A 500 leaves that open and is thrown on to the caller.
    for (Case c : {Case{410, true}, Case{403, true}, Case{500, false}}) {
        FlowEnv env;
        const QString path = env.writeFile("a.bin", randomBytes(4000, 9));
        ResumableUpload row;
        row.filePath = path;
        row.fileSize = 1;  // the file changed since: stale
        row.uploadId = QStringLiteral("gone-session");
        row.parentId = env.folder;
        row.serverFilename = QStringLiteral("a.bin");
        runAsync(env.resumeDB->saveUpload(row));
        env.emu.queueFault(statusFault("DELETE", c.deleteStatus));
        auto coordinator = env.coordinator();
        if (c.uploads) {
            EXPECT_TRUE(runAsync(coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none()))
                            .evidence.has_value())
                << c.deleteStatus;
        } else {
            EXPECT_EQ(uploadFailure(coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none()))
                          .statusCode(),
                      500);
            // The error leaves uploadResumable before deleteUpload is reached, so the row still
            // names the session and a later run can try to end it again.
            EXPECT_EQ(env.row(path)->uploadId, "gone-session");
        }
    }
}

TEST(UploadFlow, cancelDuringChunksEndsSessionAndRow) {
    FlowEnv env;
    const QString path = env.writeFile("big.bin", randomBytes(9 * MiB, 10));
    auto coordinator = env.coordinator();
    // cancel() is a coroutine started inside the signal handler. Its task is kept here so that the
    // test can await it after the upload has thrown; the optional also stops a repeated signal
    // from cancelling twice.
    std::optional<QCoro::Task<void>> cancelling;
    QObject::connect(coordinator.get(), &UploadCoordinator::stateChanged, [&] {
        if (!cancelling && coordinator->state().kind == UploadState::Kind::uploading
            && coordinator->state().progress.bytesUploaded == UploadCoordinator::chunkSize)
            cancelling.emplace(coordinator->cancel());
    });
    EXPECT_THROW(runAsync(coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none())),
                 CancelledError);
    ASSERT_TRUE(cancelling.has_value());
    runAsync(std::move(*cancelling));
    EXPECT_EQ(coordinator->state(), UploadState::cancelled(path));
    EXPECT_EQ(env.emu.requests("DELETE", "/upload/resumable").size(), 1u);
    EXPECT_FALSE(env.row(path).has_value());
    EXPECT_FALSE(coordinator->isRunning());
}

TEST(UploadFlow, fileChangingMidUploadFails) {
    FlowEnv env;
    const QString path = env.writeFile("big.bin", randomBytes(9 * MiB, 11));
    auto coordinator = env.coordinator();
    QObject::connect(coordinator.get(), &UploadCoordinator::stateChanged, [&] {
        if (coordinator->state().kind == UploadState::Kind::uploading
            && coordinator->state().progress.bytesUploaded == UploadCoordinator::chunkSize) {
            // Appending after the first chunk changes the size while the second chunk is still
            // due. The QFile closes at the end of this block, so the change is on disk before the
            // upload goes on.
            QFile file(path);
            file.open(QIODevice::Append);
            file.write("more");
        }
    });
    EXPECT_EQ(uploadFailure(coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none())).kind(),
              UploadError::Kind::fileWasModified);
    // The bytes already sent no longer belong to the file as it is now, so both session and row
    // are discarded rather than kept for resuming.
    EXPECT_EQ(env.emu.requests("DELETE", "/upload/resumable").size(), 1u);
    EXPECT_FALSE(env.row(path).has_value());
}

TEST(UploadFlow, aFailingReadEndsAsALocalFileError) {
    FlowEnv env;
    auto fake = std::make_shared<testing::FakeFileSystem>();
    const QString path = QStringLiteral("/home/anna/big.bin");
    fake->file(path, 9 * MiB);
    // Reads fail 10 bytes into the second chunk, so the first chunk still goes through and the
    // error strikes in the middle of a transfer.
    fake->failReads(path, EIO, UploadCoordinator::chunkSize + 10);
    // Built by hand because env.coordinator() passes the real file system, where this path does
    // not exist.
    const auto coordinator =
        std::make_shared<UploadCoordinator>(*env.api, env.resumeDB, env.clock, fake, env.workers, env.availability);
    const UploadError error =
        uploadFailure(coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none()));
    EXPECT_EQ(error.kind(), UploadError::Kind::localFileError);
    // The message names the offset where the failing read began, 8388608, not the position 8388618
    // set for the fault.
    EXPECT_EQ(error.text(), QStringLiteral("read at offset %1 failed: ").arg(UploadCoordinator::chunkSize)
                                + LocalFileError::systemText(EIO));
    EXPECT_EQ(env.putRanges(), std::vector<std::string>{"bytes 0-8388607/9437184"});
    EXPECT_FALSE(coordinator->isRunning());
}

TEST(UploadFlow, secondUploadWhileRunningIsRefused) {
    FlowEnv env;
    const QString path = env.writeFile("a.bin", randomBytes(1000, 12));
    auto coordinator = env.coordinator();
    // The task is held but not awaited. The upload is already under way when the call returns, so
    // the next call finds the coordinator busy.
    auto first = coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none());
    const UploadError error =
        uploadFailure(coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none()));
    EXPECT_EQ(error.text(), "Another upload is already in progress");
    // The refusal must not reset the running state: the first upload goes on and still delivers
    // its evidence.
    EXPECT_TRUE(coordinator->isRunning());
    EXPECT_TRUE(runAsync(std::move(first)).evidence.has_value());
}

TEST(UploadFlow, throttleSlicesAndPauseSleeps) {
    FlowEnv env;
    const QString path = env.writeFile("a.bin", randomBytes(100'000, 13));
    auto coordinator = env.coordinator();
    auto throttle = std::make_shared<BandwidthThrottle>(env.clock, 1'000'000'000);
    coordinator->setUploadThrottle(throttle);
    // The pause is measured on the fake clock and must be set before upload(), which starts
    // running at once.
    coordinator->setPausedUntil(env.clock.now().addMSecs(30));
    QList<qint64> shown;
    QObject::connect(coordinator.get(), &UploadCoordinator::stateChanged,
                     [&] { shown.append(coordinator->state().progress.bytesUploaded); });
    auto task = coordinator->upload(path, env.folder, std::nullopt, CancellationToken::none());
    // A pause of 30 ms costs 50 ms of fake time, so the wait is not trimmed to the rest of the
    // pause. The throttle adds nothing, since its budget of 1'000'000'000 easily covers 100'000
    // bytes.
    EXPECT_EQ(env.drive(task), 50ms);
    runAsync(std::move(task));
    EXPECT_EQ(throttle->availableTokens(), 1'000'000'000 - 100'000);
    // The throttle splits the body into slices of 65'536 and 34'464 bytes, and progress is
    // reported after each. The second 100'000 is a further state change with an unchanged count;
    // later signals are not checked.
    EXPECT_EQ(shown.mid(0, 4), (QList<qint64>{0, 65'536, 100'000, 100'000}));
}

// An upload that leaves its finished row to the caller: the row names the
// completed session, so uploading the unchanged file again before the caller
// removed it (a run killed before its records were written) asks the server
// and sends nothing; a coordinator of its own removes the row as usual.
TEST(UploadFlow, aFinishedRowLeftToTheCallerLetsTheNextUploadFindTheSessionComplete) {
    FlowEnv env;
    const QByteArray content = randomBytes(5'000);
    const QString path = env.writeFile("small.bin", content);
    const std::shared_ptr<UploadCoordinator> first = env.coordinator();
    // Must be set before the upload starts, as it decides whether the row survives completion.
    first->setLeavesFinishedRow(true);
    const UploadResult sent = runAsync(first->upload(path, env.folder, std::nullopt, CancellationToken::none()));
    ASSERT_TRUE(sent.evidence);
    EXPECT_EQ(sent.evidence->sha256, sha256(content));
    ASSERT_TRUE(env.row(path));
    EXPECT_EQ(env.emu.requests("POST", "/upload/resumable").size(), 1u);
    EXPECT_EQ(env.putRanges(), std::vector<std::string>{"bytes 0-4999/5000"});

    env.emu.clearRequests();
    const std::shared_ptr<UploadCoordinator> next = env.coordinator();
    const UploadResult again = runAsync(next->upload(path, env.folder, std::nullopt, CancellationToken::none()));
    // bytesUploaded is the full size although this run sent no data: it covers what the server
    // already holds. The single PUT below is the status query.
    EXPECT_EQ(again.bytesUploaded, 5'000);
    EXPECT_TRUE(env.emu.requests("POST", "/upload/resumable").empty());
    EXPECT_EQ(env.putRanges(), std::vector<std::string>{"bytes */5000"});
    // This coordinator keeps the default setting, so it removes the row once it learns that the
    // session is complete.
    EXPECT_FALSE(env.row(path));
    const auto served = env.serverFile("small.bin");
    ASSERT_TRUE(served);
    EXPECT_EQ(env.emu.server().fileContent(served->id), content.toStdString());
}

}  // namespace upload_flow_test
}  // namespace quillborn
