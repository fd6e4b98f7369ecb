// Writes that queue behind a running write share its successor's commit: each
// caller still learns the fate of its own write (a failing write undoes only
// its own changes; one that makes SQLite roll the whole transaction back takes
// the group's earlier writes with it, and their callers are told), and a write
// acknowledged to its caller survives the process being killed.

#include "core/testing/async_test.h"
#include "core/testing/killed_child.h"
#include "persistence/database_pool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <set>
#include <vector>

namespace quillborn {
namespace database_pool_grouped_writes_test {

using Write = std::function<void(db::Connection&)>;

Write insert(qint64 x) {
    return [x](db::Connection& c) { c.execute("INSERT INTO t (x) VALUES (?)", x); };
}

// Inserts, then fails on its own: the statement before the failure must go.
Write insertThenFail(qint64 x) {
    return [x](db::Connection& c) {
        c.execute("INSERT INTO t (x) VALUES (?)", x);
        c.execute("INSERT INTO missing (x) VALUES (1)");
    };
}

// A conflict whose clause rolls back the whole transaction, not the statement.
Write insertRollingBackEverything(qint64 x) {
    return [x](db::Connection& c) { c.execute("INSERT OR ROLLBACK INTO t (x) VALUES (?)", x); };
}

std::set<qint64> rowsOf(db::DatabasePool& pool) {
    return runAsync(pool.read([](db::Connection& c) {
        std::set<qint64> rows;
        c.forEachRow("SELECT x FROM t", [&](auto& row) { rows.insert(row.getColumn(0).getInt64()); });
        return rows;
    }));
}

// Counts the commits of the pool's writer connection into `commits`.
void countCommits(db::DatabasePool& pool, std::atomic<int>& commits) {
    pool.withWriter([&commits](db::Connection& c) {
        sqlite3_commit_hook(
            c.database().getHandle(),
            [](void* counter) {
                ++*static_cast<std::atomic<int>*>(counter);
                return 0;
            },
            &commits);
    });
}

// A pool on a fresh file with table t (x UNIQUE), counting its commits.
struct CountedPool {
    QTemporaryDir folder;
    db::DatabasePool pool{folder.filePath("grouped.sqlite")};
    std::atomic<int> commits{0};

    CountedPool() {
        runAsync(pool.write([](db::Connection& c) { c.executeScript("CREATE TABLE t (x INTEGER UNIQUE)"); }));
        countCommits(pool, commits);
    }

    // Runs `writes` as one queue behind a write that holds the writer until
    // all of them are submitted; returns whether each one threw.
    std::vector<bool> runQueuedBehindAHeldWrite(const std::vector<Write>& writes) {
        std::promise<void> started;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        QCoro::Task<void> held = pool.write([&started, released](db::Connection& c) {
            c.execute("INSERT INTO t (x) VALUES (?)", qint64(0));
            started.set_value();
            released.wait();
        });
        started.get_future().wait();
        std::vector<QCoro::Task<void>> queued;
        for (const Write& write : writes)
            queued.push_back(pool.write(write));
        release.set_value();
        runAsync(std::move(held));
        std::vector<bool> threw;
        for (QCoro::Task<void>& task : queued) {
            try {
                runAsync(std::move(task));
                threw.push_back(false);
            } catch (const SQLite::Exception&) {
                threw.push_back(true);
            }
        }
        return threw;
    }
};

struct GroupCase {
    const char* name;
    std::vector<Write> writes;
    std::vector<bool> threw;
    std::set<qint64> rows;  // beside the held write's 0
    int commits;            // after the held write's own
};

}  // namespace database_pool_grouped_writes_test

using namespace database_pool_grouped_writes_test;

TEST(DatabasePoolGroupedWrites, EachQueuedWriteLearnsWhetherItsOwnChangesWereCommitted) {
    const std::vector<GroupCase> cases{
        {"all succeed: one commit", {insert(1), insert(2), insert(3)}, {false, false, false}, {1, 2, 3}, 1},
        {"a failing write undoes only itself",
         {insert(1), insertThenFail(2), insert(3)},
         {false, true, false},
         {1, 3},
         1},
        {"a whole-transaction rollback takes the earlier writes of the group, not the later ones",
         {insert(1), insertRollingBackEverything(0), insert(3), insert(4)},
         {true, true, false, false},
         {3, 4},
         1},
        {"a failing last write", {insert(1), insert(2), insertThenFail(3)}, {false, false, true}, {1, 2}, 1},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountedPool counted;
        const int before = counted.commits;
        const std::vector<bool> threw = counted.runQueuedBehindAHeldWrite(c.writes);
        EXPECT_EQ(threw, c.threw);
        std::set<qint64> expected = c.rows;
        expected.insert(0);
        EXPECT_EQ(rowsOf(counted.pool), expected);
        EXPECT_EQ(counted.commits - before, 1 + c.commits);
        // The writer goes on as before.
        runAsync(counted.pool.write(insert(100)));
        EXPECT_TRUE(rowsOf(counted.pool).count(100));
    }
}

namespace database_pool_grouped_writes_test {

constexpr const char* kChildVariable = "QUILLBORN_GROUPED_WRITES_KILLED_CHILD";
constexpr int kWritesAtOnce = 8;
// Not a multiple of kWritesAtOnce: the kill comes with writes of the same
// round still queued or committed but not yet acknowledged.
constexpr int kKilledAfter = 403;

}  // namespace database_pool_grouped_writes_test

// The process that gets killed; skipped unless started by the test below.
TEST(DatabasePoolGroupedWritesChild, WritesInGroupsThenKillsItselfWithWritesInFlight) {
    const std::optional<QJsonObject> brief = testing::childBrief(kChildVariable);
    if (!brief)
        GTEST_SKIP() << "the process DatabasePoolGroupedWrites.* starts and kills";
    db::DatabasePool pool((*brief)["database"].toString());
    runAsync(pool.write([](db::Connection& c) { c.executeScript("CREATE TABLE t (x INTEGER UNIQUE)"); }));
    std::atomic<int> commits{0};
    countCommits(pool, commits);
    // Each acknowledged write is noted (a line of its number, then the
    // commits so far) before anything else happens; the kernel keeps what was
    // written to the file when the process dies.
    QFile acknowledged((*brief)["acknowledged"].toString());
    ASSERT_TRUE(acknowledged.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    int acks = 0;
    auto note = [&](qint64 x) -> QCoro::Task<void> {
        co_await pool.write(insert(x));
        acknowledged.write(QByteArray::number(x) + ' ' + QByteArray::number(commits.load()) + '\n');
        if (++acks == kKilledAfter)
            ::kill(::getpid(), SIGKILL);
    };
    for (qint64 next = 1;; next += kWritesAtOnce) {
        std::vector<QCoro::Task<void>> round;
        for (qint64 x = next; x < next + kWritesAtOnce; ++x)
            round.push_back(note(x));
        for (QCoro::Task<void>& write : round)
            runAsync(std::move(write));
    }
}

TEST(DatabasePoolGroupedWrites, AWriteAcknowledgedBeforeAKillIsInTheDatabase) {
    QTemporaryDir folder;
    const QString database = folder.filePath("killed.sqlite");
    const QString noted = folder.filePath("acknowledged.txt");
    ASSERT_TRUE(testing::runChildUntilKilled(kChildVariable,
                                             QJsonObject{{"database", database}, {"acknowledged", noted}},
                                             QStringLiteral("DatabasePoolGroupedWritesChild.*")));
    QFile file(noted);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::set<qint64> acknowledged;
    int commits = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2)
            continue;
        acknowledged.insert(fields[0].toLongLong());
        commits = fields[1].toInt();
    }
    ASSERT_EQ(acknowledged.size(), std::size_t(kKilledAfter));
    // Grouping happened: fewer commits than acknowledged writes.
    EXPECT_LT(commits, kKilledAfter);

    db::DatabasePool reopened(database);
    const std::set<qint64> rows = rowsOf(reopened);
    for (const qint64 x : acknowledged)
        EXPECT_TRUE(rows.count(x)) << "acknowledged, then lost: " << x;
    // Writes in flight at the kill may or may not have committed; nothing else is there.
    EXPECT_LE(rows.size(), acknowledged.size() + std::size_t(kWritesAtOnce));
}

}  // namespace quillborn
