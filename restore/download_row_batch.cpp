#include "restore/resume_row_writer.h"

#include "persistence/resume_db.h"

namespace quillborn {

struct ResumeRowWriter::Pending {
    std::shared_ptr<ResumeDB> db;
    QString localPath;
    std::optional<qint64> offset;
    std::optional<std::pair<std::optional<QString>, std::optional<QString>>> validators;
    SharedTask<void> pump;

    void startPump(const std::shared_ptr<Pending>& self) {
        if (pump.isValid() && !pump.isFinished())
            return;  // the running pump picks the new value up
        pump = SharedTask<void>(ResumeRowWriter::pump(self));
    }
};

ResumeRowWriter::ResumeRowWriter(std::shared_ptr<ResumeDB> db, QString localPath)
    : pending_(
        std::make_shared<Pending>(Pending{std::move(db), std::move(localPath), std::nullopt, std::nullopt, {}})) {}

void ResumeRowWriter::noteOffset(qint64 offset) {
    pending_->offset = offset;
    pending_->startPump(pending_);
}

void ResumeRowWriter::noteValidators(std::optional<QString> etag, std::optional<QString> lastModified) {
    pending_->validators.emplace(std::move(etag), std::move(lastModified));
    pending_->startPump(pending_);
}

QCoro::Task<void> ResumeRowWriter::pump(std::shared_ptr<Pending> pending) {
    // Validators first: they arrive before any byte of the body.
    while (pending->validators || pending->offset) {
        try {
            if (pending->validators) {
                const auto [etag, lastModified] = *pending->validators;
                pending->validators.reset();
                co_await pending->db->updateDownloadValidators(pending->localPath, etag, lastModified);
            } else {
                const qint64 offset = *pending->offset;
                pending->offset.reset();
                co_await pending->db->updateDownloadOffset(pending->localPath, offset);
            }
        } catch (const std::exception&) {
            // A lagging row is resumed from the work file's own size.
        }
    }
}

QCoro::Task<void> ResumeRowWriter::settle() {
    return settleAll(pending_);
}

QCoro::Task<void> ResumeRowWriter::settleAll(std::shared_ptr<Pending> pending) {
    const CancellationToken uncancellable = CancellationToken::none();
    while (pending->pump.isValid() && !pending->pump.isFinished()) {
        const SharedTask<void> running = pending->pump;
        co_await running.result(uncancellable);
    }
}

}  // namespace quillborn
