// The single-connection queue: reads and writes share one connection and run
// in submission order; failures roll back and reach the caller.

#include "persistence/database_queue.h"

#include "core/testing/async_test.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn {
namespace {

TEST(DatabaseQueue, RunsReadsAndWritesInOrderOnOneConnection) {
    QTemporaryDir folder;
    db::DatabaseQueue queue(folder.filePath("queue.sqlite"));
    runAsync(queue.write([](db::Connection& c) { c.executeScript("CREATE TABLE t (x INTEGER)"); }));

    std::vector<QCoro::Task<qint64>> steps;
    for (int i = 1; i <= 5; ++i) {
        steps.push_back(queue.write([i](db::Connection& c) {
            c.execute("INSERT INTO t (x) VALUES (?)", qint64(i));
            return qint64(i);
        }));
        steps.push_back(queue.read([](db::Connection& c) { return c.scalarInt64("SELECT COUNT(*) FROM t"); }));
    }
    // Each read sees exactly the writes submitted before it.
    for (size_t i = 0; i < steps.size(); ++i) {
        const qint64 value = runAsync(std::move(steps[i]));
        EXPECT_EQ(value, qint64(i / 2 + 1)) << i;
    }
    EXPECT_THROW(runAsync(queue.write([](db::Connection& c) {
                     c.execute("INSERT INTO t (x) VALUES (99)");
                     c.execute("INSERT INTO missing (x) VALUES (1)");
                 })),
                 SQLite::Exception);
    EXPECT_EQ(runAsync(queue.read([](db::Connection& c) { return c.scalarInt64("SELECT MAX(x) FROM t"); })), 5);
    EXPECT_NE(runAsync(queue.read([](db::Connection& c) {
                  SQLite::Statement mode(c.database(), "PRAGMA journal_mode");
                  mode.executeStep();
                  return QString::fromStdString(mode.getColumn(0).getString());
              })),
              "wal");
}

}  // namespace
}  // namespace quillborn
