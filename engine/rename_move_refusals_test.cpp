// The move executor on its own: what it refuses before acting, what it
// moves, and how it re-keys the upload evidence.

#include "core/testing/log_capture.h"
#include "engine/rename_move_executor.h"
#include "persistence/testing/state_db_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <functional>

namespace quillborn {
namespace {

using Failure = RenameMoveExecutor::Failure;

// Returns the raw 32-byte digest, not hex text, so chopping or appending one byte in the refusal
// table gives lengths of 31 and 33.
QByteArray sha(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The lambdas built by executor() capture `this` and read `detection` and `moveError` when they
// run, so a test sets those members before it calls execute().
class RenameMoveRefusals : public testing::StateDBFixture {
protected:
    void SetUp() override {
        StateDBFixture::SetUp();
        writeFile("b.txt", content);
    }

    // Truncation matters because tests write b.txt again over older, possibly longer content. The
    // QFile destructor closes the file on return, so the bytes are on disk before the executor
    // hashes them. A failed open ends only this helper, not the calling test.
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(files.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A complete event for files/b.txt, moved from "/Docs/a.txt".
    BackupEvent event() {
        BackupEvent e;
        e.id = 1;
        e.kind = BackupEvent::Kind::moveFile;
        e.localPath = files.filePath("b.txt");
        e.name = "b.txt";
        e.parentId = "P1";
        e.serverId = "S1";
        e.sourceServerPath = "/Docs/a.txt";
        e.serverPath = "/Docs/b.txt";
        // Hash and size both derive from `content`, which SetUp() wrote to b.txt. A test that
        // writes other bytes and still expects a move must change both fields.
        e.expectedSha256 = sha(content);
        e.expectedSize = content.size();
        e.clientId = "C1";
        return e;
    }

    RenameMoveExecutor executor() {
        // The shared_ptr gets a deleter that does nothing, so the fixture keeps ownership of the
        // database and destroying an executor does not close it. The executor must therefore not
        // outlive the fixture.
        return RenameMoveExecutor(
            std::shared_ptr<StateDB>(db.get(), [](StateDB*) {}), "C1",
            [this]() -> QCoro::Task<bool> { co_return detection; },
            [this](QString id, QString name, QString parent) -> QCoro::Task<void> {
                // The call is noted before the error is raised, so a failing move leaves an entry
                // in `moves` too.
                moves.push_back(id + " " + name + " " + parent);
                if (moveError) {
                    std::rethrow_exception(moveError);
                }
                co_return;
            },
            RenameMoveExecutor::LocalFiles{fileSystem, &workers, &workers});
    }

    // The failure the executor threw, or none when it returned.
    std::optional<Failure> refusal(const BackupEvent& e) {
        // Only a Failure becomes a return value; an exception of another type goes on to the test
        // and fails it there.
        try {
            await(executor().execute(e, CancellationToken::none()));
        } catch (const Failure& failure) {
            return failure;
        }
        return std::nullopt;
    }

    // The row keeps the size of `content` whatever digest is passed, so a row stored with another
    // digest differs from event() by its hash alone.
    void recordEvidence(const QString& serverPath, const QByteArray& digest, std::optional<QString> serverId) {
        UploadEvidenceRecord record;
        record.clientId = "C1";
        record.serverPath = serverPath;
        record.sha256 = digest;
        record.size = content.size();
        record.modified = "2024-01-01T00:00:00.000Z";
        record.serverId = std::move(serverId);
        record.uploadedAt = clock.now();
        await(db->recordUploadEvidence(record));
    }

    QTemporaryDir files;
    std::shared_ptr<const FileSystem> fileSystem = std::make_shared<PosixFileSystem>();
    // Declared after `files`, so it is destroyed first: the QThreadPool destructor waits for
    // running work before the temporary folder is removed.
    QThreadPool workers;
    const QByteArray content = "twelve bytes";
    bool detection = true;
    // Null means that the server move succeeds.
    std::exception_ptr moveError;
    QStringList moves;
};

// `change` may edit the event, the file on disk, or both; it runs once b.txt has been restored and
// a fresh event built.
struct RefusalCase {
    const char* name;
    std::function<void(BackupEvent&)> change;
    Failure expected;
};

// The first row lacks two fields and expects the server id to be named, which fixes the order of
// those checks. A missing parent on its own has its own failure case, not missingAuthorization.
TEST_F(RenameMoveRefusals, IncompleteEventsAreRefusedBeforeAnythingIsRead) {
    const std::vector<RefusalCase> cases{
        {"no server id and no parent",
         [](BackupEvent& e) {
             e.serverId.reset();
             e.parentId.reset();
         },
         Failure::missingAuthorization("serverId")},
        {"no parent", [](BackupEvent& e) { e.parentId.reset(); }, Failure::unresolvedParent()},
        {"no source path", [](BackupEvent& e) { e.sourceServerPath.reset(); },
         Failure::missingAuthorization("sourceServerPath")},
        {"no server path", [](BackupEvent& e) { e.serverPath.reset(); }, Failure::missingAuthorization("serverPath")},
        {"hash of 31 bytes", [](BackupEvent& e) { e.expectedSha256->chop(1); },
         Failure::missingAuthorization("expectedSha256")},
        {"hash of 33 bytes", [](BackupEvent& e) { e.expectedSha256->append('x'); },
         Failure::missingAuthorization("expectedSha256")},
        {"empty hash", [](BackupEvent& e) { e.expectedSha256 = QByteArray(); },
         Failure::missingAuthorization("expectedSha256")},
        {"no size", [](BackupEvent& e) { e.expectedSize.reset(); }, Failure::missingAuthorization("expectedSize")},
        {"file gone", [](BackupEvent& e) { e.localPath += ".gone"; }, Failure::localFileMismatch("file unreadable")},
        {"a folder", [this](BackupEvent& e) { e.localPath = files.path(); },
         Failure::localFileMismatch("not a regular file")},
        {"a symbolic link",
         [this](BackupEvent& e) {
             // The link leads to the untouched b.txt, whose size and hash match the event, so this
             // refusal shows that the link itself is examined and not its target.
             QFile::link(files.filePath("b.txt"), files.filePath("link"));
             e.localPath = files.filePath("link");
         },
         Failure::localFileMismatch("not a regular file")},
        {"one byte more", [this](BackupEvent&) { writeFile("b.txt", content + "!"); },
         Failure::localFileMismatch("size changed since indexing")},
        {"same size, other bytes", [this](BackupEvent&) { writeFile("b.txt", "twelve bytez"); },
         Failure::localFileMismatch("content differs from what was indexed")},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what an earlier row did to the file. The event is built before `change` runs, so
        // it keeps the original values: with "!" added the file has 13 bytes against an expected
        // 12, while "twelve bytez" also has 12 and fails on the hash.
        writeFile("b.txt", content);
        BackupEvent e = event();
        c.change(e);
        EXPECT_EQ(refusal(e), c.expected);
    }
    // Checked once for the whole table, since a move made by any row would still be in the list.
    EXPECT_TRUE(moves.isEmpty());
}

TEST_F(RenameMoveRefusals, DetectionSwitchedOffWinsOverEveryOtherRefusal) {
    detection = false;
    BackupEvent e = event();
    // Two further reasons to refuse are planted, a missing server id and an absent file, so
    // getting detectionDisabled shows that the switch is asked first.
    e.serverId.reset();
    e.localPath = "/nonexistent";
    const auto failure = refusal(e);
    // Must stop the test here, because dereferencing an empty optional below would be undefined.
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, Failure::detectionDisabled());
    EXPECT_EQ(failure->description(), "Rename detection disabled — file will be uploaded next run");
}

TEST_F(RenameMoveRefusals, TextsNameTheFieldOrTheReason) {
    EXPECT_EQ(Failure::missingAuthorization("serverId").description(),
              "moveFile event lacks serverId; refusing to move");
    EXPECT_EQ(Failure::localFileMismatch("file unreadable").description(),
              "Local file changed since indexing (file unreadable) — refusing to move; will upload next run");
    EXPECT_EQ(Failure::unresolvedParent().description(), "Parent folder not yet created");
}

TEST_F(RenameMoveRefusals, AMoveRekeysTheEvidenceThatStillMatches) {
    recordEvidence("/Docs/a.txt", sha(content), "S1");
    const auto outcome = await(executor().execute(event(), CancellationToken::none()));
    EXPECT_EQ(outcome, RenameMoveExecutor::Outcome::moved(true));
    // The entry is id, new name and new parent id joined by spaces, as the fake move records them.
    EXPECT_EQ(moves, QStringList{"S1 b.txt P1"});
    const auto evidence = await(db->uploadEvidence("C1"));
    EXPECT_TRUE(evidence.contains("/Docs/b.txt"));
    EXPECT_FALSE(evidence.contains("/Docs/a.txt"));
}

TEST_F(RenameMoveRefusals, EvidenceGoneOrChangedStillMovesAndSaysSoOnce) {
    // The round without a row has to come first, because the loop does not clear the row that the
    // second round stores. That row has the right path and server id but the hash of other bytes.
    for (const auto& stored : {std::optional<QByteArray>(), std::optional<QByteArray>(sha("other"))}) {
        if (stored) {
            recordEvidence("/Docs/a.txt", *stored, "S1");
        }
        // A new capture for each round keeps the expected count at 1 instead of adding up over
        // both.
        LogCapture log;
        const auto outcome = await(executor().execute(event(), CancellationToken::none()));
        EXPECT_EQ(outcome, RenameMoveExecutor::Outcome::moved(false));
        EXPECT_EQ(log.texts().count("moveFile: no evidence row re-keyed for /Docs/b.txt (row gone or changed)"), 1);
    }
}

// Size 0 and the hash of no bytes are present values, not missing ones: sha({}) is still 32 bytes
// long, unlike the empty hash refused in the table. The outcome is false because no evidence was
// recorded.
TEST_F(RenameMoveRefusals, AnEmptyFileWithTheHashOfNoBytesIsMoved) {
    writeFile("b.txt", {});
    BackupEvent e = event();
    e.expectedSize = 0;
    e.expectedSha256 = sha({});
    EXPECT_EQ(await(executor().execute(e, CancellationToken::none())), RenameMoveExecutor::Outcome::moved(false));
    EXPECT_EQ(moves.size(), 1);
}

// The evidence is re-keyed only after the move succeeds, so an error from the move leaves the row
// under its old path. The error arrives with its own type, not wrapped in a Failure.
TEST_F(RenameMoveRefusals, AFailedServerMovePassesThroughAndLeavesTheEvidence) {
    recordEvidence("/Docs/a.txt", sha(content), "S1");
    moveError = std::make_exception_ptr(std::runtime_error("move refused"));
    EXPECT_THROW(await(executor().execute(event(), CancellationToken::none())), std::runtime_error);
    EXPECT_TRUE(await(db->uploadEvidence("C1")).contains("/Docs/a.txt"));
}

}  // namespace
}  // namespace quillborn
