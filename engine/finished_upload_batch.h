#pragma once

#include "core/shared_task.h"
#include "files/file_system.h"
#include "persistence/backup_run_store.h"
#include "persistence/resume_db.h"

#include <QList>
#include <QString>
#include <QThreadPool>
#include <memory>

namespace quillborn {

// Records finished uploads in few writes: uploads are collected until the
// owner flushes (the backup run does once it has claimed more events, so about
// one group per upload slot count), and what is flushed while one group is
// being written goes into the next. A group shares one state-database
// transaction (BackupRunStore::recordFinishedUploads), one worker trip and one
// resume-database write removing their rows.
//
//   add(upload)  ->  [collected] --flush--> [next group] --pump--> the ledger's local stats (one worker trip)
//                                             records: events done, ledger, evidence (one write)
//                                             resume rows of the events marked done (one write)
//
// The order is what keeps a kill harmless: an upload's resume row goes only
// after its records are committed, so a run killed in between finds either
// the event done or the row naming the completed session (the next run asks
// the server and sends nothing again). An event whose records could not be
// written keeps its row for the same reason.
//
// Main thread only. Copies are handles on one batch; a write under way keeps
// it, the databases and the pool alive.
class FinishedUploadBatch {
public:
    struct Upload {
        BackupRunStore::FinishedUpload record;  // its ledger is filled in here
        QString localPath;                      // the file, for the ledger's stat
        bool withLedger = false;                // stat the file for the ledger
        std::shared_ptr<ResumeDB> rowStore;     // holds the row keyed by localPath; null: no row
    };

    // `workers` stats the files for the ledger; it may be null for a batch
    // that is never given an upload with a ledger (an engine that never runs).
    FinishedUploadBatch(std::shared_ptr<BackupRunStore> store, std::shared_ptr<const FileSystem> fileSystem,
                        QThreadPool* workers);

    // Collects the upload; it is written at the next flush, or at once when
    // kMostCollected are waiting.
    void add(Upload upload);
    // Starts writing everything collected so far; returns at once.
    void flush();
    // Flushes and returns once everything added before the call is written
    // (or failed).
    QCoro::Task<void> settle();

    // A bound on the uploads left unrecorded without a flush: each is asked
    // about again (one status request) by a run that follows a kill.
    static constexpr qsizetype kMostCollected = 32;

private:
    struct State;
    static QCoro::Task<void> pump(std::shared_ptr<State> state);
    static QCoro::Task<void> write(std::shared_ptr<State> state, QList<Upload> group);

    std::shared_ptr<State> state_;
};

}  // namespace quillborn
