#pragma once

#include "core/shared_task.h"

#include <QString>

#include <optional>

namespace quillborn {

class ResumeDB;

// Records a running download's progress and validators in its resume row
// without making the transfer wait for the database. Only the newest offset
// matters, so while one write is under way later offsets replace each other
// and only the last is written: one write per database round trip instead of
// one per 64 KiB block. Failures are ignored (the row may lag behind the work
// file; resuming tolerates that). Main thread only; the ResumeDB must outlive it.
class ResumeRowWriter {
public:
    ResumeRowWriter(ResumeDB& db, QString localPath);

    void noteOffset(qint64 offset);
    void noteValidators(std::optional<QString> etag, std::optional<QString> lastModified);

    // Returns once every noted value is written (or failed).
    QCoro::Task<void> settle();

private:
    struct Pending;
    static QCoro::Task<void> pump(std::shared_ptr<Pending> pending);
    void startPump();

    std::shared_ptr<Pending> pending_;
    SharedTask<void> pump_;
};

} // namespace quillborn
