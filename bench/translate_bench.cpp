// Translating 100 000 local paths of one backup client, most of which need no
// change, against the floor: the same rows written with plain prepared
// sqlite3 statements in one transaction.

#include "bench/bench_main.h"
#include "core/wait_for_result.h"
#include "persistence/path_translator.h"
#include "persistence/state_db.h"

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

namespace {

using quillborn::PathTranslation;
using quillborn::PathTranslator;
using quillborn::StateDB;
using quillborn::waitForResult;

// Benchmarks stand in for the service: real time, the real home folder.
const quillborn::SystemClock kClock;

// The database closes when the last shared pointer goes. Some callers hand theirs straight to a
// PathTranslator, others keep one and discard it at the end of their scope.
std::shared_ptr<StateDB> openStateDB(const QString& path) {
    return std::make_shared<StateDB>(
        path, quillborn::StateDBOptions{.clock = kClock, .homeFolder = [] { return QDir::homePath(); }});
}

constexpr int kPathCount = 100000;
const QString kClient = QStringLiteral("BENCH-CLIENT");

// A tree like a home folder: 10 projects, 100 folders each, 100 files per
// folder; one name in 20 holds a character the server refuses.
QStringList benchPaths() {
    QStringList paths;
    paths.reserve(kPathCount);
    // Folder numbers run on across projects: i = 12340 gives project-1/folder-123, and as a
    // multiple of 20 it is named "note 12340: draft?.txt". That makes 5 000 such names in all.
    for (int i = 0; i < kPathCount; ++i) {
        const QString name =
            (i % 20 == 0) ? QStringLiteral("note %1: draft?.txt").arg(i) : QStringLiteral("file-%1.txt").arg(i);
        paths.append(
            QStringLiteral("/home/anna/Projects/project-%1/folder-%2/%3").arg(i / 10000).arg(i / 100).arg(name));
    }
    return paths;
}

// Awaits one translation per path, each finishing before the next begins; the translator's own
// translateAll is the batch counterpart. The list is taken by value so that the coroutine owns it
// across suspensions.
QCoro::Task<void> translateAll(PathTranslator& translator, QStringList paths) {
    for (const QString& path : paths) {
        co_await translator.translate(path);
    }
}

QCoro::Task<QList<PathTranslation>> allRows(StateDB& db) {
    co_return co_await db.allPathTranslations(kClient);
}

// Accepts SQLITE_DONE besides SQLITE_OK so that the same check serves a finished insert step.
// Other codes throw with the connection's latest error message.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// The rows a translation run stores, computed once.
const QList<PathTranslation>& expectedRows() {
    // The lambda runs on the first call only. Its database and folder are gone when it returns,
    // and just the rows stay for the life of the process.
    static const QList<PathTranslation> rows = [] {
        QTemporaryDir dir;
        const std::shared_ptr<StateDB> db = openStateDB(dir.filePath(QStringLiteral("state.sqlite")));
        PathTranslator translator(db, kClient);
        waitForResult(translateAll(translator, benchPaths()));
        return waitForResult(allRows(*db));
    }();
    return rows;
}

void BM_Translate(benchmark::State& state) {
    const QStringList paths = benchPaths();
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointers instead of plain locals so that they can be destroyed inside the paused
        // span below, not at the end of the scope with the clock running.
        auto dir = std::make_unique<QTemporaryDir>();
        auto translator =
            std::make_unique<PathTranslator>(openStateDB(dir->filePath(QStringLiteral("state.sqlite"))), kClient);
        state.ResumeTiming();

        waitForResult(translateAll(*translator, paths));

        // The order matters: the database has to be closed before the folder holding its file is
        // deleted.
        state.PauseTiming();
        translator.reset();  // closes the database
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["paths"] = kPathCount;
    // Called after the loop, because the first call performs a whole translation run of its own
    // that must not be timed.
    state.counters["rows"] = static_cast<double>(expectedRows().size());
}

// The same paths through the batch form: one write transaction.
void BM_TranslateAll(benchmark::State& state) {
    const QStringList paths = benchPaths();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto translator =
            std::make_unique<PathTranslator>(openStateDB(dir->filePath(QStringLiteral("state.sqlite"))), kClient);
        state.ResumeTiming();

        // This is the translator's member, not the one-by-one helper of the same name above.
        const QStringList translated = waitForResult(translator->translateAll(paths));
        // Makes the result count as used, so the compiler cannot drop work done only to produce
        // it.
        benchmark::DoNotOptimize(translated);

        state.PauseTiming();
        translator.reset();  // closes the database
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["paths"] = kPathCount;
}

// The batch form again over stored rows, as an unchanged index pass does.
void BM_TranslateAllAgain(benchmark::State& state) {
    const QStringList paths = benchPaths();
    QTemporaryDir dir;
    const std::shared_ptr<StateDB> db = openStateDB(dir.filePath(QStringLiteral("state.sqlite")));
    PathTranslator translator(db, kClient);
    // Untimed first pass that stores the rows; each timed pass then runs on this same database and
    // translator.
    waitForResult(translator.translateAll(paths));
    for (auto _ : state) {
        const QStringList translated = waitForResult(translator.translateAll(paths));
        benchmark::DoNotOptimize(translated);
    }
    state.counters["paths"] = kPathCount;
}

// Translating the same paths again: every path has its stored row.
void BM_TranslateAgain(benchmark::State& state) {
    const QStringList paths = benchPaths();
    QTemporaryDir dir;
    const std::shared_ptr<StateDB> db = openStateDB(dir.filePath(QStringLiteral("state.sqlite")));
    PathTranslator translator(db, kClient);
    // Fills the table through the one-by-one form, the same form the loop then times.
    waitForResult(translateAll(translator, paths));
    for (auto _ : state) {
        waitForResult(translateAll(translator, paths));
    }
    state.counters["paths"] = kPathCount;
}

void BM_Floor(benchmark::State& state) {
    const QList<PathTranslation>& rows = expectedRows();
    // Parallel lists: entry i of both comes from the same row. Converting to UTF-8 here keeps
    // encoding out of the time, and the buffers must stay unchanged while statements are bound to
    // them.
    QList<QByteArray> original;
    QList<QByteArray> translated;
    for (const PathTranslation& row : rows) {
        original.append(row.originalPath.toUtf8());
        translated.append(row.translatedPath.toUtf8());
    }
    const QByteArray client = kClient.toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        const QString path = dir->filePath(QStringLiteral("state.sqlite"));
        // The same schema and settings as the real database.
        { openStateDB(path); }
        sqlite3* db = nullptr;
        check(sqlite3_open(QFile::encodeName(path).constData(), &db), db);
        // WAL is recorded in the file, but synchronous applies per connection and has to be set on
        // this one.
        check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr), db);
        state.ResumeTiming();

        // The timed part runs from here to the COMMIT, including preparing the statement; creating
        // the schema and opening the connection are left out.
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* insert = nullptr;
        check(sqlite3_prepare_v2(db,
                                 "INSERT INTO path_translations (originalPath, translatedPath, clientId) "
                                 "VALUES (?, ?, ?)",
                                 -1, &insert, nullptr),
              db);
        for (qsizetype i = 0; i < original.size(); ++i) {
            // SQLITE_STATIC makes sqlite use the buffer without copying it, which is valid because
            // the lists outlive the statement. Lengths are in bytes, not characters.
            sqlite3_bind_text(insert, 1, original[i].constData(), static_cast<int>(original[i].size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, translated[i].constData(), static_cast<int>(translated[i].size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, client.constData(), static_cast<int>(client.size()), SQLITE_STATIC);
            check(sqlite3_step(insert), db);
            sqlite3_reset(insert);
        }
        // Must come before the close below: sqlite3_close refuses a connection that still has
        // unfinalized statements.
        sqlite3_finalize(insert);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);

        state.PauseTiming();
        sqlite3_close(db);
        dir.reset();
        state.ResumeTiming();
    }
    // The same counter as in BM_Translate, so the two rows can be seen to store equally many
    // translations.
    state.counters["rows"] = static_cast<double>(rows.size());
}

// The one-by-one forms run a single iteration, each being 100 000 separate awaits; the batch forms
// and the floor run several.
BENCHMARK(BM_Translate)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TranslateAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TranslateAllAgain)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TranslateAgain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return quillborn::bench::runBenchmarks(argc, argv);
}
