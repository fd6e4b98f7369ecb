#include "restore/download_row_batch.h"

#include <QHash>
#include <algorithm>

namespace quillborn {

using Change = ResumeDB::DownloadChange;

struct DownloadRowBatch::Group {
    QList<Change> changes;
    bool flush = false;  // someone waits for it: written even if nothing in it is due
    bool written = false;
    std::exception_ptr failure;
};

struct DownloadRowBatch::State {
    std::shared_ptr<ResumeDB> db;
    std::shared_ptr<Group> next = std::make_shared<Group>();  // collecting, not yet handed to the database
    SharedTask<void> pump;
    // By local path: the offset its row has, or will have once the write under way ends.
    QHash<QString, qint64> offsetHandedOver;

    // The pending update of `kind` for `localPath`, if any.
    Change* pendingUpdate(const QString& localPath, Change::Kind kind) {
        for (Change& change : next->changes) {
            if (change.kind == kind && change.row.localPath == localPath)
                return &change;
        }
        return nullptr;
    }

    bool offsetDue(const Change& change) const {
        return change.row.offset - offsetHandedOver.value(change.row.localPath, 0) >= DownloadRowBatch::offsetStep;
    }

    // A removal of a row that claims bytes goes at once: its file may be in
    // place already, and a kill must not leave a row whose work file is gone
    // claiming bytes that no work file holds.
    bool removalDue(const Change& change) const { return offsetHandedOver.value(change.row.localPath, 0) > 0; }

    // Whether the collected changes are to be written now: someone waits for
    // them, an offset has moved a step, or a removal must not wait.
    bool due() const {
        return next->flush || std::any_of(next->changes.begin(), next->changes.end(), [this](const Change& change) {
                   return change.kind == Change::Kind::save
                          || (change.kind == Change::Kind::offset && offsetDue(change))
                          || (change.kind == Change::Kind::remove && removalDue(change));
               });
    }

    void startPumpIfDue(const std::shared_ptr<State>& self) {
        if ((!pump.isValid() || pump.isFinished()) && due())
            pump = SharedTask<void>(DownloadRowBatch::pump(self));
    }

    void add(const std::shared_ptr<State>& self, Change change) {
        next->changes.append(std::move(change));
        startPumpIfDue(self);
    }

    void handOver(const QList<Change>& changes) {
        for (const Change& change : changes) {
            if (change.kind == Change::Kind::remove)
                offsetHandedOver.remove(change.row.localPath);
            else if (change.kind == Change::Kind::offset || change.kind == Change::Kind::save)
                offsetHandedOver.insert(change.row.localPath, change.row.offset);
        }
    }
};

DownloadRowBatch::DownloadRowBatch(std::shared_ptr<ResumeDB> db) : state_(std::make_shared<State>()) {
    state_->db = std::move(db);
}

QCoro::Task<void> DownloadRowBatch::save(ResumableDownload row) {
    const std::shared_ptr<State> state = state_;  // the handle may go while the write runs
    const std::shared_ptr<Group> group = state->next;
    state->add(state, Change{Change::Kind::save, std::move(row)});
    co_await waitFor(state, group);
    if (group->failure)
        std::rethrow_exception(group->failure);
}

void DownloadRowBatch::noteOffset(QString localPath, qint64 offset) {
    if (Change* pending = state_->pendingUpdate(localPath, Change::Kind::offset)) {
        pending->row.offset = offset;
        state_->startPumpIfDue(state_);
        return;
    }
    Change change{Change::Kind::offset, {}};
    change.row.localPath = std::move(localPath);
    change.row.offset = offset;
    state_->add(state_, std::move(change));
}

void DownloadRowBatch::noteValidators(QString localPath, std::optional<QString> etag,
                                      std::optional<QString> lastModified) {
    if (Change* pending = state_->pendingUpdate(localPath, Change::Kind::validators)) {
        pending->row.etag = std::move(etag);
        pending->row.lastModified = std::move(lastModified);
        return;
    }
    Change change{Change::Kind::validators, {}};
    change.row.localPath = std::move(localPath);
    change.row.etag = std::move(etag);
    change.row.lastModified = std::move(lastModified);
    state_->add(state_, std::move(change));
}

void DownloadRowBatch::remove(QString localPath) {
    QList<Change>& changes = state_->next->changes;
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [&localPath](const Change& change) {
                                     return change.kind != Change::Kind::save && change.kind != Change::Kind::remove
                                            && change.row.localPath == localPath;
                                 }),
                  changes.end());
    Change change{Change::Kind::remove, {}};
    change.row.localPath = std::move(localPath);
    state_->add(state_, std::move(change));
}

QCoro::Task<void> DownloadRowBatch::settle() {
    // Groups are written in order, so the newest one's end is everything's.
    const std::shared_ptr<State> state = state_;
    const std::shared_ptr<Group> newest = state->next;
    if (!newest->changes.isEmpty()) {
        co_await waitFor(state, newest);
        co_return;
    }
    const SharedTask<void> running = state->pump;
    if (running.isValid())
        co_await running.result(CancellationToken::none());
}

QCoro::Task<void> DownloadRowBatch::pump(std::shared_ptr<State> state) {
    while (!state->next->changes.isEmpty() && state->due()) {
        const std::shared_ptr<Group> group = std::exchange(state->next, std::make_shared<Group>());
        state->handOver(group->changes);
        try {
            co_await state->db->applyDownloadChanges(group->changes);
        } catch (...) {
            group->failure = std::current_exception();
        }
        group->written = true;
    }
}

QCoro::Task<void> DownloadRowBatch::waitFor(std::shared_ptr<State> state, std::shared_ptr<Group> group) {
    const CancellationToken uncancellable = CancellationToken::none();
    group->flush = true;
    while (!group->written) {
        state->startPumpIfDue(state);
        const SharedTask<void> running = state->pump;
        co_await running.result(uncancellable);
    }
}

}  // namespace quillborn
