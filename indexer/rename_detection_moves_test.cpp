// Move detection over real files: a file moved on disk becomes a move of its
// server copy only when the evidence proves it.

#include "api/testing/qt_printers.h"
#include "indexer/testing/index_pass_fixture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quillborn {
namespace rename_detection_moves_test {

using testing::FakeFileSystem;

// Every local file gets these 16 bytes, and the listing reports the same size, so in the
// parameterized cases the size always agrees and only leaf, date and digest can break a match.
const QByteArray kContent = "quarterly notes\n";
const QDateTime kLocal = FakeFileSystem::at("2024-05-01T10:20:30.000Z");

// One local situation set against a fixed server side, which holds a single old copy at
// "a/Notes.TXT" inside the selection.
struct MoveCase {
    // Becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char* label;
    QStringList localFiles;  // relative to the selection, all with kContent
    // Positive when the server's date is the later one.
    qint64 listedOffsetMs;   // the old server copy's date minus the local date
    bool evidenceMatches;    // the evidence digest is the content's
    // Without a value the setting is never written and the indexer's default applies.
    std::optional<QString> setting;
    bool expectMove;
    const char* expectedLog;  // a line the pass must write (empty: none checked)
};

// Runs the pass with an indexer over the real file system, since the proof needs file content to
// hash and a real modification time to compare.
class RenameDetectionMoves : public testing::IndexPassFixture, public ::testing::WithParamInterface<MoveCase> {
protected:
    void SetUp() override {
        IndexPassFixture::SetUp();
        root = tree.path() + "/Docs";
        indexer_ = std::make_shared<Indexer>(
            provider, db, clientId, rootId, "Mac",
            WalkEnvironment{std::make_shared<PosixFileSystem>(), mounts, &clock, &workers, &hashing});
    }

    // All files share content and date, so two of them differ in nothing but their path.
    void writeFile(const QString& relative) { writeRealFile(root + "/" + relative, kContent, kLocal); }

    QTemporaryDir tree;
    QString root;
};

TEST_P(RenameDetectionMoves, TurnsAProvenMoveIntoAMoveEvent) {
    const MoveCase& c = GetParam();
    for (const QString& file : c.localFiles) {
        writeFile(file);
    }
    const QString top = addSelection(root);
    const QString listed = kLocal.addMSecs(c.listedOffsetMs).toString(Qt::ISODateWithMs);
    // The local files lie in "b" or "c", never in "a", so the old copy has no local counterpart
    // and starts out as an orphan.
    listing().folder("D1", rootId, top).folder("DA", "D1", "a").file("OLD", "DA", "Notes.TXT", kContent.size(), listed);
    const QString oldPath = "/" + top + "/a/Notes.TXT";
    // The mismatching digest leaves the size and date untouched, so such a case gets as far as
    // hashing and fails only there.
    const QByteArray digest =
        QCryptographicHash::hash(c.evidenceMatches ? kContent : QByteArray("other"), QCryptographicHash::Sha256);
    // The row repeats the listing's own date and size; a row that drifts from the listing would be
    // voided before it could prove anything.
    await(db->recordUploadEvidence(
        UploadEvidenceRecord{clientId, oldPath, digest, kContent.size(), listed, QStringLiteral("OLD"), clock.now()}));
    if (c.setting) {
        await(db->setUserSetting(Indexer::renameDetectionSettingKey(), *c.setting));
    }

    const Indexer::IndexResult result = runPass();

    const QList<BackupEvent> events = storedEvents();
    QList<BackupEvent> moves;
    for (const BackupEvent& e : events) {
        if (e.kind == BackupEvent::Kind::moveFile) {
            moves.append(e);
        }
    }
    // Both outcomes are checked from the orphan's side too: a proven move takes the old copy off
    // the orphans, a refused one must leave it there.
    bool oldIsOrphan = false;
    for (const auto& orphan : result.orphans) {
        oldIsOrphan = oldIsOrphan || orphan.serverPath == oldPath;
    }
    if (c.expectMove) {
        ASSERT_EQ(moves.size(), 1);
        const BackupEvent& move = moves[0];
        EXPECT_EQ(move.localPath, root + "/" + c.localFiles[0]);
        EXPECT_EQ(move.serverId, "OLD");
        EXPECT_EQ(move.sourceServerPath, oldPath);
        EXPECT_EQ(move.serverPath, "/" + top + "/" + c.localFiles[0]);
        EXPECT_EQ(move.expectedSha256, digest);
        EXPECT_EQ(move.expectedSize, kContent.size());
        EXPECT_EQ(move.status, BackupEvent::Status::pending);
        EXPECT_FALSE(oldIsOrphan);
    } else {
        EXPECT_TRUE(moves.isEmpty());
        EXPECT_TRUE(oldIsOrphan);
    }
    // A move replaces its upload, so the reported count still has to equal the number of stored
    // events.
    EXPECT_EQ(result.eventCount, events.size());
    // An empty string starts with its terminating zero, which skips the check.
    if (*c.expectedLog) {
        EXPECT_TRUE(logs.containsLine(QString::fromUtf8(c.expectedLog))) << logs.texts().join("\n").toStdString();
    }
}

// The offsets probe the date tolerance from both sides: 1500 ms and exactly -2000 ms pair, 2500 ms
// does not. The setting cases show that "1" enables the detection while "0" and even "true" do
// not. In the ambiguous case both leaves become "notes.txt" in lower case, so two uploads meet one
// orphan.
INSTANTIATE_TEST_SUITE_P(
    Evidence, RenameDetectionMoves,
    ::testing::Values(
        MoveCase{
            "movedAndRecased",
            {"b/notes.txt"},
            1500,
            true,
            std::nullopt,
            true,
            "Rename detection: 1 matched (1 hashed, 0 ambiguous) — 1 candidate(s) vs 1 evidence-backed orphan(s) of 1"},
        MoveCase{"exactlyTwoSeconds", {"b/notes.txt"}, -2000, true, "1", true, ""},
        MoveCase{"tooFarApart", {"b/notes.txt"}, 2500, true, std::nullopt, false, ""},
        MoveCase{
            "otherContent",
            {"b/notes.txt"},
            0,
            false,
            std::nullopt,
            false,
            "Rename detection: 0 matched (1 hashed, 0 ambiguous) — 1 candidate(s) vs 1 evidence-backed orphan(s) of 1"},
        MoveCase{"otherName", {"b/Summary.txt"}, 0, true, std::nullopt, false, ""},
        MoveCase{"switchedOff",
                 {"b/notes.txt"},
                 0,
                 true,
                 "0",
                 false,
                 "Rename detection: disabled (rename.detectionEnabled=0) — 1 upload candidate(s) upload as-is"},
        MoveCase{"switchTextTrue", {"b/notes.txt"}, 0, true, "true", false, ""},
        MoveCase{"ambiguous",
                 {"b/notes.txt", "c/NOTES.txt"},
                 0,
                 true,
                 std::nullopt,
                 false,
                 "Rename detection: 2 local candidates for /Docs/a/Notes.TXT — ambiguous, uploading instead"}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.label); });

// The only upload is a bundle, so the list of plain candidates is empty and the detection stops
// there. The evidence row has to exist, because without rows the pass would stop one step earlier
// with another message.
TEST_F(RenameDetectionMoves, NeverMovesABundle) {
    QDir().mkpath(root + "/b/Notes.app");
    const QString top = addSelection(root);
    listing().folder("D1", rootId, top).file("OLD", "D1", "Notes.app.qbbundle.zip", 0, "2024-05-01T10:20:30.000Z");
    await(db->recordUploadEvidence(UploadEvidenceRecord{clientId, "/" + top + "/Notes.app.qbbundle.zip",
                                                        QByteArray(32, 'x'), 0, "2024-05-01T10:20:30.000Z",
                                                        QStringLiteral("OLD"), clock.now()}));
    runPass();
    for (const BackupEvent& e : storedEvents()) {
        EXPECT_NE(e.kind, BackupEvent::Kind::moveFile);
    }
    EXPECT_TRUE(logs.contains("Rename detection: skipped — no plain-file upload candidates"));
}

// A row written before its upload's server id was known is bound to the
// listed item by the pass, and the bound row proves the move in that same pass.
TEST_F(RenameDetectionMoves, ARowBoundToTheListingProvesAMoveInTheSamePass) {
    writeFile("b/notes.txt");
    const QString top = addSelection(root);
    const QString listed = kLocal.toString(Qt::ISODateWithMs);
    listing().folder("D1", rootId, top).folder("DA", "D1", "a").file("OLD", "DA", "Notes.TXT", kContent.size(), listed);
    const QString oldPath = "/" + top + "/a/Notes.TXT";
    const QByteArray digest = QCryptographicHash::hash(kContent, QCryptographicHash::Sha256);
    // The row has no server id, and proveMove refuses such rows. The move below can only appear if
    // the id was filled in from the listing before the detection ran.
    await(db->recordUploadEvidence(
        UploadEvidenceRecord{clientId, oldPath, digest, kContent.size(), listed, std::nullopt, clock.now()}));

    runPass();

    const QList<BackupEvent> moves = storedEvents(BackupEvent::Kind::moveFile);
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0].serverId, "OLD");
    EXPECT_EQ(moves[0].sourceServerPath, oldPath);
}

TEST_F(RenameDetectionMoves, VoidsEvidenceThatNoLongerMatchesTheListing) {
    QDir().mkpath(root);
    const QString top = addSelection(root);
    // Against evidence dated 10:20:30.000 the first file is off by 1000 ms and is kept, the second
    // by 1500 ms and is voided. The third is voided because a folder now stands at the file's
    // path.
    listing()
        .folder("D1", rootId, top)
        .file("F1", "D1", "exact.txt", 5, "2024-05-01T10:20:31.000Z")
        .file("F2", "D1", "drifted.txt", 5, "2024-05-01T10:20:31.500Z")
        .folder("F3", "D1", "nowFolder");
    for (const char* name : {"exact.txt", "drifted.txt", "nowFolder"}) {
        await(db->recordUploadEvidence(UploadEvidenceRecord{clientId, "/" + top + "/" + name, QByteArray(32, 'x'), 5,
                                                            "2024-05-01T10:20:30.000Z", std::nullopt, clock.now()}));
    }
    runPass();
    const QHash<QString, UploadEvidenceRecord> kept = await(db->uploadEvidence(clientId));
    ASSERT_EQ(kept.keys(), QStringList{"/" + top + "/exact.txt"});
    EXPECT_EQ(kept.begin()->serverId, "F1");  // bound to the listed item
    EXPECT_TRUE(logs.containsLine("Upload evidence: voided 2 row(s) no longer matching the server listing"));
}

}  // namespace rename_detection_moves_test
}  // namespace quillborn
