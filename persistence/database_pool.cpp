#include "persistence/database_pool.h"

#include "core/on_worker.h"
#include "persistence/connection_settings.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>

namespace quillborn::db {
namespace {

// SQLite copies the log back into the database every 1000 pages by default.
// A backup of small files commits a few transactions per file that rewrite
// the same few event and index pages, so a longer log copies each such page
// back once per four times as many commits (up to 16 MiB of log). The log is
// as durable as the database; only its size on disk grows.
constexpr int kCheckpointPages = 4096;

void configure(Connection& connection) {
    connection.executeScript("PRAGMA synchronous = NORMAL");
}

// Writes that share one transaction at most: enough to take whatever piles
// up behind a running write during a backup of small files, few enough that
// the first of them does not wait long for the group's commit.
constexpr std::size_t kMaxGroupedWrites = 32;

// Each write of a group runs inside this savepoint (the name is ours alone).
const std::string kGroupedWriteSavepoint = "SAVEPOINT quillborn_grouped_write";
const std::string kGroupedWriteRelease = "RELEASE SAVEPOINT quillborn_grouped_write";
const std::string kGroupedWriteRollback = "ROLLBACK TO SAVEPOINT quillborn_grouped_write";

void rollbackQuietly(Connection& connection) {
    connection.releaseStatements();
    try {
        connection.executeScript("ROLLBACK TRANSACTION");
    } catch (const SQLite::Exception&) {
        // Nothing open any more (SQLite may have rolled back on its own).
    }
}

}  // namespace

DatabasePool::DatabasePool(const QString& path) : DatabasePool(path, kMaxReaders, true) {}

DatabasePool::DatabasePool(const QString& path, int readerCount, bool writeAheadLog)
    : path_(path), hasReaders_(readerCount > 0) {
    writer_ = std::make_unique<Connection>(path, Connection::Mode::ReadWrite);
    if (writeAheadLog) {
        SQLite::Statement mode(writer_->database(), "PRAGMA journal_mode = WAL");
        if (!mode.executeStep() || mode.getColumn(0).getString() != "wal") {
            throw SQLite::Exception("could not switch " + path.toStdString() + " to write-ahead logging");
        }
        writer_->executeScript("PRAGMA wal_autocheckpoint = " + std::to_string(kCheckpointPages));
    }
    configure(*writer_);
    writerThread_.setMaxThreadCount(1);
    writerThread_.setExpiryTimeout(-1);
    readerThreads_.setMaxThreadCount(std::max(readerCount, 1));
}

DatabasePool::~DatabasePool() {
    writerThread_.waitForDone();
    readerThreads_.waitForDone();
}

namespace {

void resumeOnItsThread(QObject* context, std::coroutine_handle<> waiter) {
    QMetaObject::invokeMethod(
        context, [waiter]() { waiter.resume(); }, Qt::QueuedConnection);
}

}  // namespace

void DatabasePool::submit(Access access, std::function<void(Connection&)> body, std::exception_ptr* error,
                          std::coroutine_handle<> waiter) {
    QObject* context = resumeContextForCurrentThread();
    if (access == Access::Read && hasReaders_) {
        readerThreads_.start([this, body = std::move(body), error, waiter, context]() {
            *error = runRead(body);
            resumeOnItsThread(context, waiter);
        });
        return;
    }
    bool startDrain = false;
    {
        std::lock_guard lock(writerQueueMutex_);
        writerQueue_.push_back(QueuedJob{access, std::move(body), error, waiter, context});
        startDrain = !std::exchange(writerDraining_, true);
    }
    if (startDrain) {
        writerThread_.start([this]() { drainWriterQueue(); });
    }
}

void DatabasePool::drainWriterQueue() {
    for (;;) {
        std::vector<QueuedJob> jobs;
        {
            std::lock_guard lock(writerQueueMutex_);
            if (writerQueue_.empty()) {
                writerDraining_ = false;
                return;
            }
            // A read (on a pool without readers) runs alone, in its place
            // among the writes; consecutive writes run as one group.
            do {
                jobs.push_back(std::move(writerQueue_.front()));
                writerQueue_.pop_front();
            } while (jobs.front().access == Access::Write && jobs.size() < kMaxGroupedWrites && !writerQueue_.empty()
                     && writerQueue_.front().access == Access::Write);
        }
        if (jobs.front().access == Access::Read) {
            *jobs.front().error = runRead(jobs.front().body);
        } else if (jobs.size() == 1) {
            *jobs.front().error = runWrite(jobs.front().body);
        } else {
            runWriteGroup(jobs);
        }
        for (const QueuedJob& job : jobs) {
            resumeOnItsThread(job.context, job.waiter);
        }
    }
}

std::exception_ptr DatabasePool::runWrite(const std::function<void(Connection&)>& body) {
    std::lock_guard lock(writerMutex_);
    Connection& db = *writer_;
    try {
        db.execute("BEGIN IMMEDIATE TRANSACTION");
    } catch (...) {
        return std::current_exception();
    }
    try {
        body(db);
        db.releaseStatements();
        db.execute("COMMIT TRANSACTION");
        return nullptr;
    } catch (...) {
        rollbackQuietly(db);
        return std::current_exception();
    }
}

void DatabasePool::runWriteGroup(std::vector<QueuedJob>& group) {
    std::lock_guard lock(writerMutex_);
    Connection& db = *writer_;
    sqlite3* handle = db.database().getHandle();
    // The jobs whose changes the open transaction holds.
    std::vector<QueuedJob*> held;
    bool open = false;
    // The transaction is gone: every write it held gets `why`.
    auto loseHeld = [&held, &open](const std::exception_ptr& why) {
        for (QueuedJob* lost : held) {
            *lost->error = why;
        }
        held.clear();
        open = false;
    };
    for (QueuedJob& job : group) {
        if (!open) {
            try {
                db.execute("BEGIN IMMEDIATE TRANSACTION");
                open = true;
            } catch (...) {
                *job.error = std::current_exception();
                continue;
            }
        }
        try {
            db.execute(kGroupedWriteSavepoint);
            job.body(db);
            db.releaseStatements();
            db.execute(kGroupedWriteRelease);
            held.push_back(&job);
        } catch (...) {
            *job.error = std::current_exception();
            if (sqlite3_get_autocommit(handle) != 0) {
                // SQLite rolled the whole transaction back (I/O error, full
                // disk): the earlier writes of the group are gone as well.
                loseHeld(*job.error);
                db.releaseStatements();
                continue;
            }
            db.releaseStatements();
            try {
                db.execute(kGroupedWriteRollback);
                db.execute(kGroupedWriteRelease);
            } catch (...) {
                // The savepoint cannot be undone alone: give up the whole transaction.
                rollbackQuietly(db);
                loseHeld(*job.error);
            }
        }
    }
    if (!open) {
        return;
    }
    try {
        db.releaseStatements();
        db.execute("COMMIT TRANSACTION");
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        rollbackQuietly(db);
        loseHeld(failure);
    }
}

std::exception_ptr DatabasePool::runRead(const std::function<void(Connection&)>& body) {
    if (!hasReaders_) {
        std::lock_guard lock(writerMutex_);
        try {
            writer_->execute("BEGIN DEFERRED TRANSACTION");
            try {
                body(*writer_);
                writer_->releaseStatements();
                writer_->execute("COMMIT TRANSACTION");
            } catch (...) {
                rollbackQuietly(*writer_);
                throw;
            }
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    Connection* reader = nullptr;
    try {
        reader = &takeReader();
    } catch (...) {
        return std::current_exception();
    }
    std::exception_ptr error;
    try {
        reader->execute("BEGIN DEFERRED TRANSACTION");
        try {
            body(*reader);
            reader->releaseStatements();
            reader->execute("COMMIT TRANSACTION");
        } catch (...) {
            rollbackQuietly(*reader);
            throw;
        }
    } catch (...) {
        error = std::current_exception();
    }
    returnReader(*reader);
    return error;
}

Connection& DatabasePool::takeReader() {
    {
        std::lock_guard lock(readersMutex_);
        if (!freeReaders_.empty()) {
            Connection* reader = freeReaders_.back();
            freeReaders_.pop_back();
            return *reader;
        }
    }
    // Opened outside the lock: opening touches the file and may wait on it.
    auto reader = std::make_unique<Connection>(path_, Connection::Mode::ReadOnly);
    configure(*reader);
    std::lock_guard lock(readersMutex_);
    readers_.push_back(std::move(reader));
    return *readers_.back();
}

void DatabasePool::releaseCaches() {
    {
        std::lock_guard lock(writerMutex_);
        sqlite3_db_release_memory(writer_->database().getHandle());
    }
    // A reader in use is not in freeReaders_, and none is taken while the lock is held.
    std::lock_guard lock(readersMutex_);
    for (Connection* reader : freeReaders_) {
        sqlite3_db_release_memory(reader->database().getHandle());
    }
}

void DatabasePool::returnReader(Connection& reader) {
    std::lock_guard lock(readersMutex_);
    freeReaders_.push_back(&reader);
}

}  // namespace quillborn::db
