/*
 * Runs PathTranslator against a database file in a temporary directory and checks the returned
 * paths as well as the rows left behind. Each test starts with an empty translation table, so the
 * numbers it expects follow from the order of its own calls: the first path to reach a server name
 * keeps it plain, later ones get (2), (3) and so on. Translations go in through the fixture's
 * helper, and the stored rows are read back sorted for comparison. Tests that need a second client
 * open another translator on the same database, while the batch test compares two separate
 * databases.
 */
#include "core/testing/async_test.h"
#include "persistence/path_translator.h"
#include "persistence/state_db.h"
#include "persistence/testing/state_db_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

namespace quillborn {
namespace path_translator_numbering_test {

const QString kClient = QStringLiteral("CLIENT-A");
const QString kOther = QStringLiteral("CLIENT-B");

class PathTranslatorNumberingTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs with a null
    // database or translator.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = testing::makeTestStateDB(dir.filePath(QStringLiteral("state.sqlite")), clock);
        translator = std::make_unique<PathTranslator>(db, kClient);
    }

    // Waits for the result, so the path's rows are stored before the next call starts. The
    // expected numbers depend on that order.
    QString translate(const QString& path) { return runAsync(translator->translate(path)); }

    // Sorted by original path so that whole lists can be compared without relying on the order in
    // which the database returns them.
    QList<PathTranslation> rows(const QString& clientId = kClient) {
        QList<PathTranslation> all = runAsync(db->allPathTranslations(clientId));
        std::sort(all.begin(), all.end(),
                  [](const PathTranslation& a, const PathTranslation& b) { return a.originalPath < b.originalPath; });
        return all;
    }

    // Goes around the translator and matches on the path alone, so it removes the row of every
    // client that has this path. The next translation sees the deletion because translated paths
    // are remembered only within one batch, not between calls.
    void deleteRow(const QString& originalPath) {
        runAsync(db->dbPool().write([originalPath](db::Connection& c) {
            c.execute("DELETE FROM path_translations WHERE originalPath = ?", originalPath);
        }));
    }

    // Declared first and so destroyed last: the translator and this fixture's share of the
    // database go before the directory that holds the file.
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<StateDB> db;
    std::unique_ptr<PathTranslator> translator;
};

TEST_F(PathTranslatorNumberingTest, RootAndEmptyStayAndStoreNothing) {
    EXPECT_EQ(translate(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(translate(QString()), QString());
    // A path made only of slashes has no components to translate, so it comes back as given and is
    // not shortened to "/".
    EXPECT_EQ(translate(QStringLiteral("//")), QStringLiteral("//"));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(PathTranslatorNumberingTest, AncestorsAreStoredOnTheWay) {
    EXPECT_EQ(translate(QStringLiteral("/Users/anna/a:b")), QStringLiteral("/Users/anna/a_b"));
    EXPECT_EQ(rows(), (QList<PathTranslation>{
                          {QStringLiteral("/Users"), QStringLiteral("/Users"), kClient},
                          {QStringLiteral("/Users/anna"), QStringLiteral("/Users/anna"), kClient},
                          {QStringLiteral("/Users/anna/a:b"), QStringLiteral("/Users/anna/a_b"), kClient},
                      }));
    // Doubled and trailing separators produce no components.
    EXPECT_EQ(translate(QStringLiteral("/Users//anna/c*d/")), QStringLiteral("/Users/anna/c_d"));
    // The child is built on the parent's translated path: "/a?" is stored as "/a_" first, then
    // "/b_" is appended to it.
    EXPECT_EQ(translate(QStringLiteral("/a?/b?")), QStringLiteral("/a_/b_"));
}

// Each newcomer tries the plain name and then counts up from 2. For "/X/a?b", "/X/a_b" belongs to
// "a:b" and "(2)" to "a*b", so it ends at "(3)".
TEST_F(PathTranslatorNumberingTest, CollidingNamesAreNumberedInOrder) {
    EXPECT_EQ(translate(QStringLiteral("/X/a:b")), QStringLiteral("/X/a_b"));
    EXPECT_EQ(translate(QStringLiteral("/X/a*b")), QStringLiteral("/X/a_b (2)"));
    EXPECT_EQ(translate(QStringLiteral("/X/a?b")), QStringLiteral("/X/a_b (3)"));
    // Under a numbered folder the children follow the folder's translation.
    EXPECT_EQ(translate(QStringLiteral("/X/a*b/c")), QStringLiteral("/X/a_b (2)/c"));
}

TEST_F(PathTranslatorNumberingTest, NumberGoesBeforeTheExtension) {
    struct Case {
        QString first;   // takes the plain name
        QString second;  // same server-safe leaf, another local name
        QString expected;
    };
    // A trailing dot or space is dropped by the component rule, so "name."
    // collides with "name".
    const Case cases[] = {
        {QStringLiteral("/X/report.pdf"), QStringLiteral("/X/report.pdf."), QStringLiteral("/X/report (2).pdf")},
        {QStringLiteral("/X/archive.tar.gz"), QStringLiteral("/X/archive.tar.gz "),
         QStringLiteral("/X/archive.tar (2).gz")},
        {QStringLiteral("/X/.hidden"), QStringLiteral("/X/.hidden."), QStringLiteral("/X/.hidden (2)")},
        {QStringLiteral("/X/.config.json"), QStringLiteral("/X/.config.json."), QStringLiteral("/X/.config (2).json")},
        {QStringLiteral("/X/README"), QStringLiteral("/X/README "), QStringLiteral("/X/README (2)")},
    };
    // The cases share one database but use different leaves, so none affects another's number. The
    // split works on the cleaned leaf: "report.pdf." becomes "report.pdf" first, then "report" and
    // ".pdf".
    for (const Case& c : cases) {
        translate(c.first);
        EXPECT_EQ(translate(c.second), c.expected) << c.second.toStdString();
    }
}

TEST_F(PathTranslatorNumberingTest, LetterCaseMakesDifferentPaths) {
    EXPECT_EQ(translate(QStringLiteral("/X/Foo")), QStringLiteral("/X/Foo"));
    EXPECT_EQ(translate(QStringLiteral("/X/foo")), QStringLiteral("/X/foo"));
}

// The stored row is looked up before any test for a taken name, so a path keeps its number even
// when the plain name becomes free.
TEST_F(PathTranslatorNumberingTest, StoredTranslationIsReturnedEvenAfterItsCauseIsGone) {
    translate(QStringLiteral("/X/a:b"));
    EXPECT_EQ(translate(QStringLiteral("/X/a*b")), QStringLiteral("/X/a_b (2)"));
    deleteRow(QStringLiteral("/X/a:b"));
    EXPECT_EQ(translate(QStringLiteral("/X/a*b")), QStringLiteral("/X/a_b (2)"));
    // The freed plain name goes to the next newcomer.
    EXPECT_EQ(translate(QStringLiteral("/X/a|b")), QStringLiteral("/X/a_b"));
}

TEST_F(PathTranslatorNumberingTest, LookupsAreExactLikeTheDatabase) {
    // Composed and decomposed forms are different local paths to SQLite, so
    // each gets its own identity row.
    const QString composed = QStringLiteral("/X/caf\u00e9");
    const QString decomposed = QStringLiteral("/X/cafe\u0301");
    EXPECT_EQ(translate(composed), composed);
    EXPECT_EQ(translate(decomposed), decomposed);
    EXPECT_EQ(runAsync(translator->reverseTranslate(decomposed)), std::optional<QString>(decomposed));
    // The two forms plus their shared parent "/X".
    EXPECT_EQ(rows().size(), 3);
}

TEST_F(PathTranslatorNumberingTest, ReverseTranslationIsPerClientAndStoredRowsOnly) {
    translate(QStringLiteral("/X/a:b"));
    EXPECT_EQ(runAsync(translator->reverseTranslate(QStringLiteral("/X/a_b"))),
              std::optional<QString>(QStringLiteral("/X/a:b")));
    // The lookup needs a row with exactly this translated path. It does not derive an answer from
    // the parent's row.
    EXPECT_EQ(runAsync(translator->reverseTranslate(QStringLiteral("/X/a_b/child"))), std::nullopt);

    PathTranslator other(db, kOther);
    EXPECT_EQ(runAsync(other.reverseTranslate(QStringLiteral("/X/a_b"))), std::nullopt);
    // The other client's namespace is its own: no number there.
    EXPECT_EQ(runAsync(other.translate(QStringLiteral("/X/a*b"))), QStringLiteral("/X/a_b"));
}

TEST_F(PathTranslatorNumberingTest, ConcurrentTranslationsNeverShareACandidate) {
    // Started together: without the serial gate both would see "/X/a_b" free.
    std::vector<QCoro::Task<QString>> tasks;
    // The last path repeats the first. By its turn the row exists, so it gets the plain name again
    // and uses up no number.
    const QStringList paths{QStringLiteral("/X/a:b"), QStringLiteral("/X/a*b"), QStringLiteral("/X/a?b"),
                            QStringLiteral("/X/a:b")};
    // QCoro tasks start running when called, so the first takes the gate and the others queue
    // behind it in this order, which fixes who gets which number.
    for (const QString& path : paths) {
        tasks.push_back(translator->translate(path));
    }
    QStringList results;
    for (QCoro::Task<QString>& task : tasks) {
        results.append(runAsync(std::move(task)));
    }
    EXPECT_EQ(results, (QStringList{QStringLiteral("/X/a_b"), QStringLiteral("/X/a_b (2)"),
                                    QStringLiteral("/X/a_b (3)"), QStringLiteral("/X/a_b")}));
}

TEST_F(PathTranslatorNumberingTest, UniqueTranslatedPathSkipsTakenNumbers) {
    translate(QStringLiteral("/X/n.txt"));
    translate(QStringLiteral("/X/n.txt."));   // n (2).txt
    translate(QStringLiteral("/X/n.txt. "));  // n (3).txt
    // The search starts at 2 and never offers the plain name. It also stores nothing, so the "(4)"
    // found here is still free afterwards.
    EXPECT_EQ(runAsync(translator->uniqueTranslatedPath(QStringLiteral("/X"), QStringLiteral("n.txt"),
                                                        QStringLiteral("/X/new"))),
              QStringLiteral("/X/n (4).txt"));
    // The excluded original path does not count as taking its own name.
    EXPECT_EQ(runAsync(translator->uniqueTranslatedPath(QStringLiteral("/X"), QStringLiteral("n.txt"),
                                                        QStringLiteral("/X/n.txt."))),
              QStringLiteral("/X/n (2).txt"));
}

// Twelve paths are below the batch size of 64 from which the table may be read whole, so this
// covers the lookup per path. Later entries must see rows inserted earlier in the same
// transaction, such as the repeated "/X/a:b".
TEST_F(PathTranslatorNumberingTest, BatchGivesTheSameRowsAsOneByOne) {
    const QStringList paths{QStringLiteral("/X/a:b"),
                            QStringLiteral("/X/a*b"),
                            QStringLiteral("/X/a*b/c?"),
                            QStringLiteral("/X/report.pdf"),
                            QStringLiteral("/X/report.pdf."),
                            QStringLiteral("/"),
                            QStringLiteral("/X/a:b"),
                            QStringLiteral("/Y/caf\u00e9 "),
                            QStringLiteral("/Y/caf\u00e9"),
                            QStringLiteral("/Y/a.") + QChar(0x0301) + QStringLiteral("b."),
                            QStringLiteral("/Y/a.") + QChar(0x0301) + QStringLiteral("b"),
                            QString()};
    // A row stored before the batch is found and respected by it.
    translate(QStringLiteral("/X/a|b"));

    QStringList oneByOne;
    for (const QString& path : paths) {
        oneByOne.append(translate(path));
    }
    const QList<PathTranslation> expectedRows = rows();

    QTemporaryDir otherDir;
    const std::shared_ptr<StateDB> otherDb =
        testing::makeTestStateDB(otherDir.filePath(QStringLiteral("state.sqlite")), clock);
    // A separate database with the same client and the same earlier row, so that both runs start
    // from equal tables and must give out equal numbers.
    PathTranslator batchTranslator(otherDb, kClient);
    runAsync(batchTranslator.translate(QStringLiteral("/X/a|b")));
    EXPECT_EQ(runAsync(batchTranslator.translateAll(paths)), oneByOne);
    QList<PathTranslation> batchRows = runAsync(otherDb->allPathTranslations(kClient));
    std::sort(batchRows.begin(), batchRows.end(),
              [](const PathTranslation& a, const PathTranslation& b) { return a.originalPath < b.originalPath; });
    EXPECT_EQ(batchRows, expectedRows);
    // "a|b" already holds the plain name, so "a:b" takes "(2)" and "a*b" takes "(3)".
    EXPECT_EQ(oneByOne.at(1), QStringLiteral("/X/a_b (3)"));
    // The dot carries a combining mark and so does not begin an extension; the number goes at the
    // very end.
    EXPECT_EQ(oneByOne.at(10), QStringLiteral("/Y/a.") + QChar(0x0301) + QStringLiteral("b (2)"));
}

}  // namespace path_translator_numbering_test
}  // namespace quillborn
