#pragma once

#include "core/shared_task.h"
#include "persistence/resume_db.h"

#include <QString>
#include <memory>
#include <optional>

namespace quillborn {

// Records the resume rows of the restores in flight in few writes: what they
// ask for is written together, as one transaction
// (ResumeDB::applyDownloadChanges), in the order asked. A row's save is
// waited for (its file gets no byte before the row names it) and starts a
// write at once, or as soon as the one under way ends; progress, validators
// and removals are not waited for and go with the next write: alone they
// wait for a save, for `settle()`, or (an offset) until it is `offsetStep`
// past what its row has; a removal of a row already written with bytes
// claimed goes at once, so a kill leaves no row claiming bytes without a
// work file. Only the newest offset or validators of a row
// matter, so a newer value replaces one not yet written, and a removal drops
// the row's updates not yet written: a small file's validators and offset
// are never written when its removal follows before the next save. Failures
// of what is not waited for are ignored: a lagging row resumes at its own
// offset (the work file's bytes past it are fetched again), a row without
// validators resumes nothing, a row whose work file is gone is dropped by the
// next attempt, and the row of a file in place stays until that path is
// restored again (the file is skipped before its row is read).
//
// Main thread only. Copies are handles on one batch; a write under way keeps
// it and the database alive.
class DownloadRowBatch {
public:
    // A stream reports progress every 64 KiB; a write per report kept the
    // database's writer thread and the main thread trading the CPU all
    // through a large file. A kill loses at most this much of a file (the
    // upload's resume rows move in chunks of the same size).
    static constexpr qint64 offsetStep = 8LL * 1024 * 1024;

    explicit DownloadRowBatch(std::shared_ptr<ResumeDB> db);

    // Returns once the row is written; throws what its write threw.
    QCoro::Task<void> save(ResumableDownload row);
    void noteOffset(QString localPath, qint64 offset);
    void noteValidators(QString localPath, std::optional<QString> etag, std::optional<QString> lastModified);
    void remove(QString localPath);

    // Returns once everything asked for before the call is written (or failed).
    QCoro::Task<void> settle();

private:
    struct Group;
    struct State;
    static QCoro::Task<void> pump(std::shared_ptr<State> state);
    static QCoro::Task<void> waitFor(std::shared_ptr<State> state, std::shared_ptr<Group> group);

    std::shared_ptr<State> state_;
};

}  // namespace quillborn
