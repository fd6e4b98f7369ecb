#pragma once

// The connection pool every read and write of a database runs through.
//
//   co_await pool.read([&](Connection& db) { ... });   // reader connection
//   co_await pool.write([&](Connection& db) { ... });  // the single writer
//
// A read runs on one of up to kMaxReaders read-only connections inside one
// read transaction, so it sees one consistent snapshot; reads run beside each
// other and beside the writer (write-ahead log). A write runs on the single
// writer connection inside an IMMEDIATE transaction; writes run one at a time,
// in the order they were submitted. Writes submitted while another runs share
// the next transaction (a commit per group, not per write: each commit costs
// its log frames and locks), each inside a savepoint of its own, so a body that
// throws undoes only its own changes. The awaiting coroutine resumes only once
// its write is committed, on its own thread (normally the main thread, which
// must run an event loop), with the body's value or its exception, unchanged;
// a write whose group could not commit gets that error. The body runs on a
// worker thread.
//
// A body must not touch main-thread objects; it gets its inputs by value or
// by reference to the awaiting coroutine's frame, which lives until it
// resumes.

#include "persistence/connection.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QThreadPool>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillborn::db {

class DatabasePool {
public:
    // Opens the writer connection on `path` (creating the file), switches the
    // file to write-ahead logging with synchronous NORMAL. Throws the database
    // layer's error when the file cannot be opened as a database.
    explicit DatabasePool(const QString& path);
    virtual ~DatabasePool();

    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;

    const QString& path() const { return path_; }

    // Frees the page caches of the connections not in use. Each
    // connection keeps up to SQLite's default 2 MB of pages for as long as it
    // lives, so after a large run the pool holds several MB per connection it
    // no longer needs. Blocks while a write runs: call it off the main thread.
    void releaseCaches();

    template <class Body>
    QCoro::Task<std::invoke_result_t<Body&, Connection&>> read(Body body) {
        co_return co_await run<Body>(Access::Read, std::move(body));
    }

    template <class Body>
    QCoro::Task<std::invoke_result_t<Body&, Connection&>> write(Body body) {
        co_return co_await run<Body>(Access::Write, std::move(body));
    }

    // Runs `body` on the calling thread with the writer connection and no
    // transaction of its own. Only for work that owns the file before anyone
    // else uses the pool (migrations at opening), and for tests.
    template <class Body>
    auto withWriter(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
        std::lock_guard lock(writerMutex_);
        return body(*writer_);
    }

protected:
    // With `readerCount` 0 every read runs on the writer connection and
    // thread, in submission order with the writes; `writeAheadLog` false keeps
    // the file's journal mode.
    DatabasePool(const QString& path, int readerCount, bool writeAheadLog);

private:
    enum class Access { Read, Write };

    template <class T>
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };

    struct Awaiter {
        DatabasePool* pool;
        Access access;
        std::function<void(Connection&)> body;
        std::exception_ptr* error;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { pool->submit(access, std::move(body), error, waiter); }
        void await_resume() const noexcept {}
    };

    template <class Body>
    QCoro::Task<std::invoke_result_t<Body&, Connection&>> run(Access access, Body body) {
        using T = std::invoke_result_t<Body&, Connection&>;
        if constexpr (std::is_void_v<T>) {
            std::exception_ptr error;
            // Named, not a braced temporary in the co_await: g++ 12 destroys
            // such a temporary (it holds a std::function) twice.
            Awaiter awaiter{this, access, [&body](Connection& db) { body(db); }, &error};
            co_await awaiter;
            if (error) {
                std::rethrow_exception(error);
            }
        } else {
            Outcome<T> outcome;
            Awaiter awaiter{this, access, [&body, &outcome](Connection& db) { outcome.value.emplace(body(db)); },
                            &outcome.error};
            co_await awaiter;
            if (outcome.error) {
                std::rethrow_exception(outcome.error);
            }
            co_return std::move(*outcome.value);
        }
    }

    // A body waiting for the writer thread, with where to report its end.
    struct QueuedJob {
        Access access = Access::Write;
        std::function<void(Connection&)> body;
        std::exception_ptr* error = nullptr;
        std::coroutine_handle<> waiter;
        QObject* context = nullptr;
    };

    void submit(Access access, std::function<void(Connection&)> body, std::exception_ptr* error,
                std::coroutine_handle<> waiter);
    // On the writer thread: runs what is queued for it until nothing is.
    void drainWriterQueue();
    std::exception_ptr runRead(const std::function<void(Connection&)>& body);
    std::exception_ptr runWrite(const std::function<void(Connection&)>& body);
    // Several writes in one transaction, a savepoint each; sets each job's error.
    void runWriteGroup(std::vector<QueuedJob>& group);
    Connection& takeReader();
    void returnReader(Connection& reader);

    QString path_;

    // Guards writer_: the writer thread and withWriter() never use it at once.
    std::mutex writerMutex_;
    std::unique_ptr<Connection> writer_;

    // Guards readers_ and freeReaders_. At most kMaxReaders connections exist,
    // because readerThreads_ runs at most that many bodies at once.
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Connection>> readers_;
    std::vector<Connection*> freeReaders_;

    // Guards writerQueue_ and writerDraining_: what waits for the writer
    // thread, in submission order, and whether a drain job is on its way.
    std::mutex writerQueueMutex_;
    std::deque<QueuedJob> writerQueue_;
    bool writerDraining_ = false;

    bool hasReaders_ = true;
    QThreadPool writerThread_;
    QThreadPool readerThreads_;
};

}  // namespace quillborn::db
