#pragma once

#include "core/shared_task.h"

#include <QString>
#include <memory>
#include <optional>

namespace quillborn {

class ResumeDB;

// Records a running download's progress and validators in its resume row
// without making the transfer wait for the database. Only the newest offset
// matters, so while one write is under way later offsets replace each other
// and only the last is written: one write per database round trip instead of
// one per 64 KiB block. Failures are ignored (the row may lag behind the work
// file; resuming tolerates that). Main thread only. Copies are handles on one
// row's state; a write under way keeps it and the database alive, so the
// writer may go first.
class ResumeRowWriter {
public:
    ResumeRowWriter(std::shared_ptr<ResumeDB> db, QString localPath);

    void noteOffset(qint64 offset);
    void noteValidators(std::optional<QString> etag, std::optional<QString> lastModified);

    // Returns once every noted value is written (or failed).
    QCoro::Task<void> settle();

private:
    struct Pending;
    static QCoro::Task<void> pump(std::shared_ptr<Pending> pending);
    static QCoro::Task<void> settleAll(std::shared_ptr<Pending> pending);

    // Shared with the running pump and settle(), which use nothing else of
    // the writer.
    std::shared_ptr<Pending> pending_;
};

}  // namespace quillborn
