// The pool's connections give their page caches back when asked, the writer's
// and the idle readers' alike, and keep working afterwards.

#include "core/testing/async_test.h"
#include "persistence/database_pool.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

namespace quillborn {
namespace database_pool_caches_test {

constexpr int kRows = 20'000;

TEST(DatabasePoolCaches, ReleasingFreesThePagesTheConnectionsKeptAndReadsStillWork) {
    QTemporaryDir folder;
    db::DatabasePool pool(folder.filePath("pool.sqlite"));
    runAsync(pool.write([](db::Connection& c) {
        c.executeScript("CREATE TABLE t (x INTEGER, text TEXT)");
        for (int i = 0; i < kRows; ++i) {
            c.execute("INSERT INTO t (x, text) VALUES (?, ?)", qint64(i), QString(100, QLatin1Char('a' + i % 26)));
        }
    }));
    // A full scan on a reader fills its cache as well.
    const auto count = [&pool] {
        return runAsync(pool.read([](db::Connection& c) { return c.scalarInt64("SELECT SUM(LENGTH(text)) FROM t"); }));
    };
    EXPECT_EQ(count(), qint64(kRows) * 100);
    const sqlite3_int64 filled = sqlite3_memory_used();

    pool.releaseCaches();

    const sqlite3_int64 released = sqlite3_memory_used();
    // The table is over 2 MB: both connections' caches were full.
    EXPECT_LT(released, filled - 2'000'000) << filled << " -> " << released;
    EXPECT_EQ(count(), qint64(kRows) * 100);
}

}  // namespace database_pool_caches_test
}  // namespace quillborn
