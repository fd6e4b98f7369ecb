// The state store's two bulk paths against their floor, the same rows written
// with plain prepared sqlite3 statements in one transaction:
//   - enqueue 100 000 backup events, then claim and complete each one;
//   - replace the stored server listing with 100 000 items.
// Run: build-*/bench/bench_state_store; figures go in bench/README.md.

#include "bench/bench_main.h"
#include "bench/raw_sqlite.h"
#include "core/wait_for_result.h"
#include "persistence/state_db.h"

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using quillborn::BackupEvent;
using quillborn::StateDB;
using quillborn::StoredItem;
using quillborn::waitForResult;

// Benchmarks stand in for the service: real time, the real home folder.
const quillborn::SystemClock kClock;

// The timed store rows keep the returned pointer for as long as they use the store. The floors
// drop it at once: they only want the file it leaves behind, with the tables their raw statements
// write to.
std::shared_ptr<StateDB> openStateDB(const QString& path) {
    return std::make_shared<StateDB>(
        path, quillborn::StateDBOptions{.clock = kClock, .homeFolder = [] { return QDir::homePath(); }});
}

// This is also the item count each iteration reports, so in the queue rows one item means an event
// enqueued, claimed and completed.
constexpr int kRowCount = 100000;
const QString kClient = QStringLiteral("BENCH-CLIENT");
// Fixed text for the floors' timestamps, so no date formatting is timed there.
const char* const kDate = "2026-01-01 00:00:00.000";

// A hundred events share a folder: i = 12345 gives /folder-123/file-12345.txt. The list is built
// before the timing loop starts, so its cost stays out of the figures.
QList<BackupEvent> benchEvents() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<BackupEvent> events;
    events.reserve(kRowCount);
    for (int i = 0; i < kRowCount; ++i) {
        BackupEvent e;
        e.kind = BackupEvent::Kind::uploadFile;
        e.localPath = QStringLiteral("/home/anna/folder-%1/file-%2.txt").arg(i / 100).arg(i);
        e.name = QStringLiteral("file-%1.txt").arg(i);
        e.serverPath = QStringLiteral("/folder-%1/file-%2.txt").arg(i / 100).arg(i);
        e.clientId = kClient;
        // Depths cycle through 0 to 3, so a claim ordered by depth and then id does not follow
        // insertion order: events 0, 4, 8 and so on come before event 1.
        e.depth = i % 4;
        e.createdAt = now;
        e.updatedAt = now;
        events.append(e);
    }
    return events;
}

// The listing holds files only. Their parents, folder-0 to folder-999, appear as ids without items
// of their own.
QList<StoredItem> benchItems() {
    QList<StoredItem> items;
    items.reserve(kRowCount);
    for (int i = 0; i < kRowCount; ++i) {
        items.append(StoredItem{.id = QStringLiteral("item-%1").arg(i),
                                .parentId = QStringLiteral("folder-%1").arg(i / 100),
                                .name = QStringLiteral("file-%1.txt").arg(i),
                                .serverPath = QStringLiteral("/folder-%1/file-%2.txt").arg(i / 100).arg(i),
                                .size = i,
                                .modified = QStringLiteral("2026-01-01T00:00:00Z"),
                                .isFolder = false,
                                .clientId = kClient});
    }
    return items;
}

// Raw sqlite3 for the floors, with the store's own pragmas.
using quillborn::bench::RawDb;
// The journal mode is stored in the database file, but synchronous and foreign_keys belong to a
// connection, so the raw connection has to set them again.
constexpr const char* kStorePragmas =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON";

// SQLITE_TRANSIENT makes sqlite copy the bytes before the bind returns. That is required here,
// because many callers pass a temporary string that is gone by the time the statement is stepped.
// Parameter numbers start at 1.
void bindText(sqlite3_stmt* s, int i, const std::string& text) {
    sqlite3_bind_text(s, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// Claims and completions strictly alternate, and an empty claim ends the loop. The coroutine holds
// the store by reference, so the caller must keep it open until the result is in.
QCoro::Task<void> drainQueue(StateDB& db) {
    while (auto event = co_await db.claimNextPending(kClient)) {
        co_await db.markEventDone(*event->id);
    }
}

void BM_EnqueueClaimComplete_StateDB(benchmark::State& state) {
    const QList<BackupEvent> events = benchEvents();
    for (auto _ : state) {
        // Declared before the store so that it is destroyed after it: the database closes first,
        // then its folder is deleted. Each iteration starts from an empty queue, and opening and
        // closing are part of the time.
        QTemporaryDir folder;
        const std::shared_ptr<StateDB> opened = openStateDB(folder.filePath("state.sqlite"));
        StateDB& db = *opened;
        waitForResult(db.enqueue(events));
        waitForResult(drainQueue(db));
    }
    state.SetItemsProcessed(state.iterations() * kRowCount);
}

// `transactionPerOperation`: the enqueue stays one transaction, but each claim
// and each completion commits on its own, as the store's operations must.
void enqueueClaimCompleteFloor(benchmark::State& state, bool transactionPerOperation) {
    const QList<BackupEvent> events = benchEvents();
    for (auto _ : state) {
        QTemporaryDir folder;
        { openStateDB(folder.filePath("state.sqlite")); }
        // The store has just been opened and closed on this path, so the events table exists
        // before the raw connection prepares statements against it.
        RawDb raw(folder.filePath("state.sqlite"), kStorePragmas);
        // IMMEDIATE takes the write lock now instead of at the first insert. From here to the end
        // of the iteration's work a transaction is open, apart from the moments between COMMIT and
        // the next BEGIN.
        raw.exec("BEGIN IMMEDIATE");
        // Nine parameters fill fifteen columns, the other six being literal NULLs. Bind numbers
        // therefore count question marks, not columns: name is the fifth column but parameter 4.
        sqlite3_stmt* insert = raw.prepare(
            "INSERT INTO events (kind, status, localPath, parentId, name, serverId, serverPath, sourceServerPath, "
            "expectedSha256, expectedSize, clientId, depth, lastError, createdAt, updatedAt) "
            "VALUES (?, ?, ?, NULL, ?, NULL, ?, NULL, NULL, NULL, ?, ?, NULL, ?, ?)");
        const std::string client = kClient.toStdString();
        for (const BackupEvent& e : events) {
            bindText(insert, 1, "uploadFile");
            bindText(insert, 2, "pending");
            bindText(insert, 3, e.localPath.toStdString());
            bindText(insert, 4, e.name.toStdString());
            // The server path is optional in an event; benchEvents sets it on each one, so the
            // dereference holds.
            bindText(insert, 5, e.serverPath->toStdString());
            bindText(insert, 6, client);
            sqlite3_bind_int64(insert, 7, e.depth);
            bindText(insert, 8, kDate);
            bindText(insert, 9, kDate);
            sqlite3_step(insert);
            // A stepped statement must be reset before it can be bound again. Reset keeps the old
            // bindings, but the next row overwrites all nine.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_stmt* next = raw.prepare(
            "SELECT * FROM events WHERE clientId = ? AND status = 'pending' ORDER BY depth ASC, id ASC LIMIT 1");
        sqlite3_stmt* mark = raw.prepare("UPDATE events SET status = ?, updatedAt = ? WHERE id = ?");
        // Marking an event in_progress takes it out of the pending set, which is what moves the
        // next SELECT on. With 100 000 events the query runs 100 001 times, the last one finding
        // nothing.
        for (;;) {
            bindText(next, 1, client);
            if (sqlite3_step(next) != SQLITE_ROW) {
                sqlite3_reset(next);
                break;
            }
            // The id has to be read before the reset, which discards the current row. Column 0 of
            // SELECT * is the table's first column, so this depends on id being declared first.
            const sqlite3_int64 id = sqlite3_column_int64(next, 0);
            // Ends the read before the updates and any COMMIT that follow.
            sqlite3_reset(next);
            for (const char* status : {"in_progress", "done"}) {
                bindText(mark, 1, status);
                bindText(mark, 2, kDate);
                sqlite3_bind_int64(mark, 3, id);
                sqlite3_step(mark);
                sqlite3_reset(mark);
                // Two commits per event make 200 000 in all. The first one also ends the
                // transaction that held the enqueue.
                if (transactionPerOperation) {
                    raw.exec("COMMIT");
                    raw.exec("BEGIN IMMEDIATE");
                }
            }
        }
        sqlite3_finalize(next);
        sqlite3_finalize(mark);
        // Commits the whole run in the single-transaction form; in the other it closes the empty
        // transaction begun after the last completion.
        raw.exec("COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * kRowCount);
}

void BM_EnqueueClaimComplete_Floor(benchmark::State& state) {
    enqueueClaimCompleteFloor(state, false);
}

// Set against the row above, the difference is what the additional commits cost.
void BM_EnqueueClaimComplete_FloorTransactionPerOperation(benchmark::State& state) {
    enqueueClaimCompleteFloor(state, true);
}

void BM_ReplaceStoredItems_StateDB(benchmark::State& state) {
    const QList<StoredItem> items = benchItems();
    QTemporaryDir folder;
    // Opened once for all iterations, so unlike in the queue rows no opening or closing is timed.
    const std::shared_ptr<StateDB> opened = openStateDB(folder.filePath("state.sqlite"));
    StateDB& db = *opened;
    // Timed: the same listing again, as on an index pass where nothing changed.
    waitForResult(db.replaceStoredItems(items, kClient));
    for (auto _ : state) {
        waitForResult(db.replaceStoredItems(items, kClient));
    }
    state.SetItemsProcessed(state.iterations() * kRowCount);
}

// Every row new: the listing replaces an empty one.
void BM_ReplaceStoredItems_StateDBFromEmpty(benchmark::State& state) {
    const QList<StoredItem> items = benchItems();
    QTemporaryDir folder;
    const std::shared_ptr<StateDB> opened = openStateDB(folder.filePath("state.sqlite"));
    StateDB& db = *opened;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the listing is left out of the time. Without it, iterations after the first
        // would replace an identical listing and measure the same thing as the row above.
        waitForResult(db.replaceStoredItems({}, kClient));
        state.ResumeTiming();
        waitForResult(db.replaceStoredItems(items, kClient));
    }
    state.SetItemsProcessed(state.iterations() * kRowCount);
}

void BM_ReplaceStoredItems_Floor(benchmark::State& state) {
    const QList<StoredItem> items = benchItems();
    QTemporaryDir folder;
    { openStateDB(folder.filePath("state.sqlite")); }
    RawDb raw(folder.filePath("state.sqlite"), kStorePragmas);
    const std::string client = kClient.toStdString();
    for (auto _ : state) {
        // The delete and the inserts share one transaction, so the old listing is replaced as a
        // whole. The first iteration deletes nothing; each later one deletes the 100 000 rows of
        // the one before.
        raw.exec("BEGIN IMMEDIATE");
        sqlite3_stmt* wipe = raw.prepare("DELETE FROM stored_items WHERE clientId = ?");
        bindText(wipe, 1, client);
        sqlite3_step(wipe);
        sqlite3_finalize(wipe);
        sqlite3_stmt* insert = raw.prepare(
            "INSERT INTO stored_items (id, parentId, name, serverPath, size, modified, "
            "isFolder, clientId) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (const StoredItem& item : items) {
            bindText(insert, 1, item.id.toStdString());
            bindText(insert, 2, item.parentId.toStdString());
            bindText(insert, 3, item.name.toStdString());
            bindText(insert, 4, item.serverPath.toStdString());
            sqlite3_bind_int64(insert, 5, item.size);
            bindText(insert, 6, item.modified.toStdString());
            sqlite3_bind_int64(insert, 7, item.isFolder ? 1 : 0);
            bindText(insert, 8, client);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        raw.exec("COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * kRowCount);
}

// Fixed iteration counts replace the library's own search for a run length; a single iteration
// already covers 100 000 rows.
BENCHMARK(BM_EnqueueClaimComplete_StateDB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EnqueueClaimComplete_Floor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EnqueueClaimComplete_FloorTransactionPerOperation)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReplaceStoredItems_StateDB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReplaceStoredItems_StateDBFromEmpty)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReplaceStoredItems_Floor)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return quillborn::bench::runBenchmarks(argc, argv);
}
