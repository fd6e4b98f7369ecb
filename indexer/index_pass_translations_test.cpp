// Passes with a path translator: a large selection's stored translations are
// read while it is walked, and a walked path without a row still gets its
// translation stored in the pass's own turn.

#include "indexer/testing/index_pass_fixture.h"
#include "persistence/path_translator.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace index_pass_translations_test {

using testing::FakeFileSystem;

constexpr const char* kDate = "2024-05-01T10:20:30.000Z";

class IndexPassTranslations : public testing::IndexPassFixture {
protected:
    static constexpr int kFiles = 80;  // large enough for the rows to be read whole

    void SetUp() override {
        IndexPassFixture::SetUp();
        indexer().setPathTranslator(std::make_shared<PathTranslator>(db, clientId));
        for (int i = 0; i < kFiles; ++i) {
            fs->file(QStringLiteral("/home/anna/Docs/f%1:x.txt").arg(i), 5, FakeFileSystem::at(kDate));
        }
        addSelection("/home/anna/Docs");
    }

    // The server as the first pass's uploads left it, under translated names.
    void listEveryFile() {
        provider->response = {};
        listing().folder(rootId, Indexer::zeroParentId(), "Mac").folder("D", rootId, "Docs");
        for (int i = 0; i < kFiles; ++i) {
            listing().file(QStringLiteral("F%1").arg(i), "D", QStringLiteral("f%1_x.txt").arg(i), 5, kDate);
        }
    }

    QStringList uploadPaths() {
        QStringList paths;
        for (const BackupEvent& event : storedEvents()) {
            if (event.kind == BackupEvent::Kind::uploadFile) {
                paths << event.serverPath.value_or("-");
            }
        }
        return paths;
    }
};

TEST_F(IndexPassTranslations, AnUnchangedPassFindsEveryTranslationAndANewPathGetsItsOwn) {
    EXPECT_EQ(runPass().eventCount, 1 + kFiles);
    EXPECT_EQ(uploadPaths().value(0), "/Docs/f0_x.txt");

    listEveryFile();
    EXPECT_EQ(runPass().eventCount, 0);

    // Its row is missing from the rows read during the walk: translated and
    // stored in the pass's turn, clashing with nothing.
    fs->file("/home/anna/Docs/new:1.txt", 5, FakeFileSystem::at(kDate));
    fs->file("/home/anna/Docs/new_1.txt", 5, FakeFileSystem::at(kDate));
    EXPECT_EQ(runPass().eventCount, 2);
    QStringList uploads = uploadPaths();
    uploads.sort();
    EXPECT_EQ(uploads, (QStringList{"/Docs/new_1 (2).txt", "/Docs/new_1.txt"}));
}

}  // namespace index_pass_translations_test
}  // namespace quillborn
