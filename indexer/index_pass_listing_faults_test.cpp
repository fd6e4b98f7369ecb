// Listings the server should never send: names that are no path component
// and ids listed twice. The pass leaves such entries out, logs them, and goes
// on.

#include "api/testing/qt_printers.h"
#include "indexer/testing/index_pass_fixture.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

class IndexPassListingFaults : public testing::IndexPassFixture {
protected:
    // Two items stored at one path collapse into a single entry holding the last id read, so
    // comparing the whole map catches an entry that is missing, added or standing under another
    // id.
    QHash<QString, QString> storedIdsByPath() {
        QHash<QString, QString> ids;
        for (const StoredItem& item : await(db->allStoredItems(clientId))) {
            ids.insert(item.serverPath, item.id);
        }
        return ids;
    }
};

struct BadName {
    const char* label;
    QString name;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the label instead of the
// raw bytes of the struct.
void PrintTo(const BadName& c, std::ostream* os) {
    *os << c.label;
}

class IndexPassBadNames : public IndexPassListingFaults, public ::testing::WithParamInterface<BadName> {};

TEST_P(IndexPassBadNames, LeavesTheEntryAndItsSubtreeOutOfThePathsAndLogsIt) {
    const QString bad = GetParam().name;
    // Joined without a check, an empty name at the root would give "/", the root's own path, and
    // "Docs/keep.txt" there would give KEEP's path.
    listing()
        .folder("D1", rootId, "Docs")
        .file("KEEP", "D1", "keep.txt", 1, "2024-01-01T00:00:00Z")
        .file("BADFILE", rootId, bad, 2, std::nullopt)
        .file("BADINDOCS", "D1", bad, 3, std::nullopt)
        .folder("BADDIR", rootId, bad)
        .file("CHILD", "BADDIR", "keep.txt", 4, std::nullopt);

    runPass();

    // Nothing takes over "/" or "/Docs/keep.txt"; the bad folder's child has
    // no path below the root any more.
    const QHash<QString, QString> ids = storedIdsByPath();
    // CHILD's own name is valid, so it is still stored, but with its parent left out its path is
    // built from its id under "/<orphan>".
    EXPECT_EQ(ids, (QHash<QString, QString>{
                       {"/", rootId}, {"/Docs", "D1"}, {"/Docs/keep.txt", "KEEP"}, {"/<orphan>/CHILD", "CHILD"}}));
    for (const char* id : {"BADFILE", "BADINDOCS", "BADDIR"}) {
        EXPECT_TRUE(logs.containsLine(QStringLiteral("Filelist entry with an invalid name left out: id=%1").arg(id)))
            << id;
    }
    EXPECT_EQ(indexer().state().stateCase, Indexer::State::Case::done);
}

// The explicit length 9 keeps the text after the NUL; without it that name would end at "keep" and
// be a valid one.
INSTANTIATE_TEST_SUITE_P(NotAPathComponent, IndexPassBadNames,
                         ::testing::Values(BadName{"empty", ""}, BadName{"dot", "."}, BadName{"dotDot", ".."},
                                           BadName{"slash", "Docs/keep.txt"}, BadName{"leadingSlash", "/"},
                                           BadName{"nul", QString::fromUtf8("keep\0.txt", 9)}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(IndexPassListingFaults, KeepsTheFirstEntryOfARepeatedIdAndStillCompletesEveryPass) {
    // F1 repeats among the files, while D1 and the root id are already taken by folders when a
    // file claims them.
    listing()
        .folder("D1", rootId, "Docs")
        .file("F1", "D1", "a.txt", 1, "2024-01-01T00:00:00Z")
        .file("F1", "D1", "b.txt", 2, "2024-01-01T00:00:00Z")
        .file("D1", rootId, "other.txt", 3, std::nullopt)
        .file(rootId, rootId, "root.txt", 4, std::nullopt);

    // The second pass meets the items stored by the first, so storing must also succeed over
    // existing rows.
    for (int pass = 0; pass < 2; ++pass) {
        runPass();
        EXPECT_EQ(storedIdsByPath(), (QHash<QString, QString>{{"/", rootId}, {"/Docs", "D1"}, {"/Docs/a.txt", "F1"}}));
        EXPECT_EQ(indexer().state().stateCase, Indexer::State::Case::done);
    }
    for (const char* id : {"F1", "D1", rootId}) {
        EXPECT_TRUE(logs.containsLine(QStringLiteral("Duplicate filelist id, later entry left out: id=%1").arg(id)))
            << id;
    }
}

}  // namespace
}  // namespace quillborn
