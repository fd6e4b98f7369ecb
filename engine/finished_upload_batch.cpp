/*
 * Queues finished uploads and writes them in groups from a single coroutine. add and flush only
 * move entries between two lists in the shared State; pump takes the whole second list at a time
 * and hands it to write, which reads local file status on the worker pool, records the group in
 * the run store and then deletes resume rows. The lists are touched without locks, so everything
 * but the status read belongs on the main thread. Failures of the two database writes are caught
 * inside write, so one failed group does not keep the next from being tried.
 */
#include "engine/finished_upload_batch.h"

#include "core/on_worker.h"
#include "engine/engine_log.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quillborn {

namespace {

using Ledger = BackupRunStore::FinishedUpload::Ledger;

void logEvidenceFailure(const QString& serverPath, const QString& failure) {
    engineLog().error(QStringLiteral("Could not record upload evidence for %1: %2"),
                      {log::pub(serverPath), log::pub(failure)});
}

}  // namespace

// Shared by the batch's copies and by a running pump, whose coroutine holds its own pointer, so
// the lists outlive the last handle while a write is under way.
struct FinishedUploadBatch::State {
    std::shared_ptr<BackupRunStore> store;
    std::shared_ptr<const FileSystem> fileSystem;
    QThreadPool* workers = nullptr;
    QList<Upload> collected;  // added since the last flush
    QList<Upload> next;       // flushed, not yet handed to the database
    SharedTask<void> pump;
};

FinishedUploadBatch::FinishedUploadBatch(std::shared_ptr<BackupRunStore> store,
                                         std::shared_ptr<const FileSystem> fileSystem, QThreadPool* workers)
    : state_(std::make_shared<State>()) {
    state_->store = std::move(store);
    state_->fileSystem = std::move(fileSystem);
    state_->workers = workers;
}

void FinishedUploadBatch::add(Upload upload) {
    state_->collected.append(std::move(upload));
    if (state_->collected.size() >= kMostCollected)
        flush();
}

void FinishedUploadBatch::flush() {
    if (state_->collected.isEmpty())
        return;
    state_->next.append(std::exchange(state_->collected, QList<Upload>()));
    // A running pump is left alone because its loop picks up what was just appended; a second one
    // would write two groups at once.
    if (!state_->pump.isValid() || state_->pump.isFinished())
        state_->pump = SharedTask<void>(pump(state_));
}

QCoro::Task<void> FinishedUploadBatch::settle() {
    flush();
    // The pump runs until nothing is left, so its end is everything's.
    const SharedTask<void> running = state_->pump;
    const CancellationToken uncancellable = CancellationToken::none();
    // The task is invalid when nothing was ever flushed, and then there is nothing to wait for.
    if (running.isValid())
        co_await running.result(uncancellable);
}

QCoro::Task<void> FinishedUploadBatch::pump(std::shared_ptr<State> state) {
    while (!state->next.isEmpty()) {
        // Taking the list leaves an empty one for flushes that arrive during the write; three such
        // flushes become one next group.
        QList<Upload> group = std::exchange(state->next, QList<Upload>());
        co_await write(state, std::move(group));
    }
}

QCoro::Task<void> FinishedUploadBatch::write(std::shared_ptr<State> state, QList<Upload> group) {
    // The local size and date after the upload, for the ledger; a file that
    // cannot be read gets no entry.
    QStringList statted;
    for (const Upload& upload : std::as_const(group)) {
        if (upload.withLedger)
            statted.append(upload.localPath);
    }
    if (!statted.isEmpty()) {
        auto readStatus = [fileSystem = state->fileSystem, statted](const std::atomic<bool>&) {
            QList<std::optional<Ledger>> entries;
            entries.reserve(statted.size());
            for (const QString& path : statted) {
                const FileResult<FileStatus> status = fileSystem->status(path, false);
                if (!status.ok()) {
                    // The empty entry keeps the results in step with the paths, which are matched
                    // by position below.
                    entries.append(std::nullopt);
                    continue;
                }
                Ledger ledger;
                ledger.localSize = status.value->size;
                if (status.value->modificationDate.isValid())
                    ledger.localMtime = status.value->modificationDate;
                entries.append(ledger);
            }
            return entries;
        };
        const CancellationToken runsToTheEnd = CancellationToken::none();  // the uploads have succeeded already
        const QList<std::optional<Ledger>> entries =
            co_await onWorker(*state->workers, std::move(readStatus), runsToTheEnd);
        // Counts only uploads that asked for a ledger: with A and C asking and B not, the paths
        // are A, C and C takes entry 1.
        qsizetype next = 0;
        for (Upload& upload : group) {
            if (upload.withLedger)
                upload.record.ledger = entries.at(next++);
        }
    }

    QList<BackupRunStore::FinishedUpload> records;
    records.reserve(group.size());
    for (const Upload& upload : std::as_const(group))
        records.append(upload.record);
    QList<BackupRunStore::FinishedUploadOutcome> outcomes;
    try {
        outcomes = co_await state->store->recordFinishedUploads(records);
    } catch (...) {
        // The events stay claimed (the next run makes them pending again) and
        // keep their rows, which name the completed sessions.
        const QString failure = engineErrorText(std::current_exception());
        for (const Upload& upload : std::as_const(group)) {
            if (upload.record.evidence)
                logEvidenceFailure(upload.record.serverPath, failure);
        }
        // Returns before any row is deleted, and without rethrowing, so the pump goes on to the
        // next group.
        co_return;
    }

    std::vector<std::pair<std::shared_ptr<ResumeDB>, QStringList>> rows;
    for (qsizetype i = 0; i < group.size() && i < outcomes.size(); ++i) {
        const Upload& upload = group.at(i);
        const BackupRunStore::FinishedUploadOutcome& outcome = outcomes.at(i);
        if (outcome.evidenceFailure)
            logEvidenceFailure(upload.record.serverPath, *outcome.evidenceFailure);
        // A failed evidence write alone does not keep the row; what counts is whether the event
        // was marked done.
        if (!outcome.eventDone || !upload.rowStore)
            continue;
        auto held =
            std::find_if(rows.begin(), rows.end(), [&](const auto& entry) { return entry.first == upload.rowStore; });
        // The insertion may move the vector's storage, so held is taken anew from its result.
        if (held == rows.end())
            held = rows.insert(rows.end(), {upload.rowStore, QStringList()});
        held->second.append(upload.localPath);
    }
    for (const auto& entry : rows) {
        try {
            co_await entry.first->deleteUploads(entry.second);
        } catch (...) {
            // Left behind, a row names a completed session: a later upload of
            // its path under another size or date ends it and starts afresh.
        }
    }
}

}  // namespace quillborn
