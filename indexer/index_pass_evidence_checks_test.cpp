// Upload evidence is checked by a pass only where it may have stopped matching
// the listing: rows not yet bound to a listed item, and rows whose listed item
// changed since they were last checked. What a pass keeps and proves is what
// checking every row would have kept and proved.

#include "api/testing/qt_printers.h"
#include "indexer/testing/index_pass_fixture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quillborn {
namespace index_pass_evidence_checks_test {

const QByteArray kContent = "quarterly notes\n";
const QDateTime kLocal = QDateTime::fromString("2024-05-01T10:20:30.000Z", Qt::ISODateWithMs);
const QString kListed = kLocal.toString(Qt::ISODateWithMs);
const QByteArray kDigest = QCryptographicHash::hash(kContent, QCryptographicHash::Sha256);

class EvidenceChecks : public testing::IndexPassFixture {
protected:
    void SetUp() override {
        IndexPassFixture::SetUp();
        root = tree.path() + "/Docs";
        top = addSelection(root);
    }

    // Real files: a proven move hashes the file.
    void writeFile(const QString& relative) { writeRealFile(root + "/" + relative, kContent, kLocal); }

    // a.txt and b.txt on disk and listed (ids A, B), each with the evidence
    // its upload left.
    void twoUploadedFiles() {
        writeFile("a.txt");
        writeFile("b.txt");
        listing()
            .folder("D1", rootId, top)
            .file("A", "D1", "a.txt", kContent.size(), kListed)
            .file("B", "D1", "b.txt", kContent.size(), kListed);
        recordUpload("/Docs/a.txt");
        recordUpload("/Docs/b.txt");
    }

    // Evidence as an upload leaves it: not yet bound to a listed item.
    void recordUpload(const QString& serverPath) {
        await(db->recordUploadEvidence(
            UploadEvidenceRecord{clientId, serverPath, kDigest, kContent.size(), kListed, std::nullopt, clock.now()}));
    }

    // The pass over the real tree; a fresh indexer after a reopen.
    Indexer::IndexResult pass() {
        if (!indexer_) {
            indexer_ = std::make_shared<Indexer>(
                provider, db, clientId, rootId, "Mac",
                WalkEnvironment{std::make_shared<PosixFileSystem>(), mounts, &clock, &workers, &hashing});
        }
        return runPass();
    }

    QStringList evidencePaths() {
        QStringList paths = await(db->uploadEvidence(clientId)).keys();
        paths.sort();
        return paths;
    }

    QTemporaryDir tree;
    QString root;
    QString top;
};

TEST_F(EvidenceChecks, AnUnchangedListingChecksNoRowAndAChangedItemOnlyItsOwn) {
    twoUploadedFiles();

    pass();
    EXPECT_EQ(indexer_->lastPassEvidenceChecks(), 2);
    EXPECT_EQ(await(db->uploadEvidence(clientId)).value("/Docs/b.txt").serverId, QString("B"));

    // A restart keeps what was checked.
    indexer_.reset();
    reopen();
    pass();
    EXPECT_EQ(indexer_->lastPassEvidenceChecks(), 0);
    EXPECT_EQ(evidencePaths(), (QStringList{"/Docs/a.txt", "/Docs/b.txt"}));

    // b.txt changed on the server: its row no longer proves anything.
    provider->response.files[1].size = kContent.size() + 1;
    logs.clear();
    pass();
    EXPECT_EQ(indexer_->lastPassEvidenceChecks(), 1);
    EXPECT_EQ(evidencePaths(), QStringList{"/Docs/a.txt"});
    EXPECT_TRUE(logs.containsLine("Upload evidence: voided 1 row(s) no longer matching the server listing"));
}

TEST_F(EvidenceChecks, ARowConfirmedInAnEarlierPassStillProvesAMove) {
    writeFile("a/Notes.TXT");
    listing()
        .folder("D1", rootId, top)
        .folder("DA", "D1", "a")
        .file("OLD", "DA", "Notes.TXT", kContent.size(), kListed);
    recordUpload("/Docs/a/Notes.TXT");
    pass();
    ASSERT_EQ(indexer_->lastPassEvidenceChecks(), 1);

    QDir().mkpath(root + "/b");
    ASSERT_TRUE(QFile::rename(root + "/a/Notes.TXT", root + "/b/notes.txt"));
    const Indexer::IndexResult result = pass();

    EXPECT_EQ(indexer_->lastPassEvidenceChecks(), 0);
    const QList<BackupEvent> moves = storedEvents(BackupEvent::Kind::moveFile);
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0].serverId, "OLD");
    EXPECT_EQ(moves[0].sourceServerPath, "/Docs/a/Notes.TXT");
    for (const auto& orphan : result.orphans) {
        EXPECT_NE(orphan.serverPath, "/Docs/a/Notes.TXT");
    }
}

// A row bound other than by a pass (a move's re-keyed row) was never checked
// against a listing: the next pass checks every row.
TEST_F(EvidenceChecks, ARekeyedRowMakesTheNextPassCheckEveryRow) {
    twoUploadedFiles();
    pass();
    ASSERT_TRUE(await(db->rekeyUploadEvidence(clientId, "/Docs/b.txt", "/Docs/c.txt", kDigest, "B")));

    pass();

    EXPECT_EQ(indexer_->lastPassEvidenceChecks(), 2);
    EXPECT_EQ(evidencePaths(), QStringList{"/Docs/a.txt"});  // nothing is listed at c.txt
}

}  // namespace index_pass_evidence_checks_test
}  // namespace quillborn
