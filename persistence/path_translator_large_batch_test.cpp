// A large batch may read the client's translations in one go instead of one
// lookup per path; its results and stored rows must still be exactly those of
// translating the paths one by one, whether the table is small or large next
// to the batch, and another client's rows must play no part.

#include "core/testing/async_test.h"
#include "persistence/path_translator.h"
#include "persistence/path_translator_stored_rows.h"
#include "persistence/state_db.h"
#include "persistence/testing/state_db_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

namespace quillborn {
namespace path_translator_large_batch_test {

const QString kClient = QStringLiteral("CLIENT-A");
const QString kOther = QStringLiteral("CLIENT-B");

struct Store {
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<StateDB> db = testing::makeTestStateDB(dir.filePath(QStringLiteral("state.sqlite")), clock);
    PathTranslator translator{db, kClient};
    PathTranslator other{db, kOther};

    // The same earlier history in every store: this client's rows, and another
    // client's rows for the very paths the batch asks about.
    void seed(int storedFolders, const QStringList& batch) {
        for (int f = 0; f < storedFolders; ++f) {
            runAsync(translator.translate(QStringLiteral("/Old/f%1:x/a?b").arg(f)));
        }
        runAsync(translator.translate(QStringLiteral("/X/a|b")));
        runAsync(translator.translate(QStringLiteral("/X/n.txt")));
        for (const QString& path : batch) {
            runAsync(other.translate(path + QStringLiteral(" other")));
        }
        runAsync(other.translate(QStringLiteral("/X/a:b")));
    }

    QList<PathTranslation> rows(const QString& clientId) {
        QList<PathTranslation> all = runAsync(db->allPathTranslations(clientId));
        std::sort(all.begin(), all.end(),
                  [](const PathTranslation& a, const PathTranslation& b) { return a.originalPath < b.originalPath; });
        return all;
    }
};

QStringList batchPaths() {
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        paths << QStringLiteral("/X/d%1/a:b").arg(i % 7) << QStringLiteral("/X/a*b%1").arg(i);
    }
    paths << QStringLiteral("/X/a:b") << QStringLiteral("/X/a|b") << QStringLiteral("/X/a*b")
          << QStringLiteral("/X/n.txt.") << QStringLiteral("/X/n.txt") << QStringLiteral("/Old/f1:x/a?b")
          << QStringLiteral("/Old/f1:x/a*b") << QStringLiteral("/") << QString() << QStringLiteral("/X/a:b");
    return paths;
}

TEST(PathTranslatorLargeBatch, GivesTheSameResultsAndRowsAsOneByOne) {
    const QStringList paths = batchPaths();
    ASSERT_GE(paths.size(), 64);
    struct Case {
        const char* name;
        int storedFolders;
    };
    // A small table is read whole; a table far larger than the batch is not.
    for (const Case& c : {Case{"small table", 3}, Case{"large table", 1200}}) {
        SCOPED_TRACE(c.name);
        Store oneByOne;
        oneByOne.seed(c.storedFolders, paths);
        QStringList expected;
        for (const QString& path : paths) {
            expected << runAsync(oneByOne.translator.translate(path));
        }

        Store batched;
        batched.seed(c.storedFolders, paths);
        const QList<PathTranslation> otherBefore = batched.rows(kOther);
        EXPECT_EQ(runAsync(batched.translator.translateAll(paths)), expected);
        EXPECT_EQ(batched.rows(kClient), oneByOne.rows(kClient));
        EXPECT_EQ(batched.rows(kOther), otherBefore);
        EXPECT_EQ(expected.at(80), QStringLiteral("/X/a_b (2)"));  // "/X/a|b" holds "/X/a_b"
    }
}

// The read-only lookup an unchanged walk goes through first: once every path
// has its row it gives exactly the batch's results; a single path without a
// row makes it give nothing, and it never stores a row. Rows read ahead of the
// paths answer the same as of their reading; a table far larger than the
// batch is not read ahead.
TEST(PathTranslatorLargeBatch, StoredTranslationsAreTheBatchsResultsOrNothingAndWriteNothing) {
    const QStringList paths = batchPaths();
    for (const int storedFolders : {3, 1200}) {
        SCOPED_TRACE(storedFolders);
        Store store;
        store.seed(storedFolders, paths);
        const QList<PathTranslation> before = store.rows(kClient);
        EXPECT_EQ(runAsync(store.translator.storedTranslations(paths)), std::nullopt);
        EXPECT_EQ(store.rows(kClient), before);
        const std::shared_ptr<db::StoredTranslationRows> early =
            runAsync(store.translator.readStoredRows(paths.size()));
        EXPECT_EQ(early == nullptr, storedFolders == 1200);

        const QStringList translated = runAsync(store.translator.translateAll(paths));
        const QList<PathTranslation> stored = store.rows(kClient);
        EXPECT_EQ(runAsync(store.translator.storedTranslations(paths)), std::optional<QStringList>(translated));
        EXPECT_EQ(runAsync(store.translator.storedTranslations({QStringLiteral("/"), QString()})),
                  std::optional<QStringList>({QStringLiteral("/"), QString()}));
        QStringList oneNew = paths;
        oneNew.append(QStringLiteral("/X/new:one"));
        EXPECT_EQ(runAsync(store.translator.storedTranslations(oneNew)), std::nullopt);
        if (early) {
            EXPECT_EQ(PathTranslator::storedTranslations(*early, paths), std::nullopt);
            const std::shared_ptr<db::StoredTranslationRows> late =
                runAsync(store.translator.readStoredRows(paths.size()));
            ASSERT_NE(late, nullptr);
            EXPECT_EQ(PathTranslator::storedTranslations(*late, paths), std::optional<QStringList>(translated));
            EXPECT_EQ(PathTranslator::storedTranslations(*late, oneNew), std::nullopt);
        }
        EXPECT_EQ(store.rows(kClient), stored);
    }
}

}  // namespace path_translator_large_batch_test
}  // namespace quillborn
