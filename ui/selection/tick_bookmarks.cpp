/*
 * Makes bookmarks on a worker pool and lets coroutines wait for them. start gives each job a
 * serial, and a result counts only while that serial is still the path's current one in jobs_. A
 * job that ends or is dropped leaves jobs_ and emits settled, which wakes a bookmarkFor suspended
 * in SettledWait. The worker gets its own copies of the maker and the path, so made_ and jobs_ are
 * touched only on the object's thread.
 */
#include "ui/selection/tick_bookmarks.h"

#include "ui/components/worker_delivery.h"

#include <QPointer>
#include <QTimer>
#include <coroutine>

namespace quillborn::ui {

namespace {

// Resumes its coroutine when `path`'s bookmark settles on `bookmarks`, or
// when `limit` has passed, whichever comes first; also when they go.
class SettledWait {
public:
    SettledWait(TickBookmarks* bookmarks, QString path, std::chrono::milliseconds limit)
        : bookmarks_(bookmarks), path_(std::move(path)), limit_(limit) {}

    // Suspends without looking, so the path's job must still be under way: a settling that came
    // earlier would be missed and the wait would last until the limit.
    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        // The connections and the timer live on a guard of their own, so
        // bookmarks that go while this waits do not strand the coroutine.
        auto* guard = new QObject;
        auto resume = [guard, handle] {
            guard->disconnect();
            guard->deleteLater();
            handle.resume();
        };
        QObject::connect(bookmarks_, &TickBookmarks::settled, guard, [this, resume](const QString& settled) {
            if (settled == path_) {
                resume();
            }
        });
        // This counts as settled, not as timed out, so the coroutine must check that the bookmarks
        // still exist.
        QObject::connect(bookmarks_, &QObject::destroyed, guard, resume);
        QTimer::singleShot(limit_, guard, [this, resume] {
            // Set before resuming, because await_resume reads it straight away.
            timedOut_ = true;
            resume();
        });
    }

    // False when the time ran out.
    bool await_resume() const noexcept { return !timedOut_; }

private:
    TickBookmarks* bookmarks_;
    QString path_;
    std::chrono::milliseconds limit_;
    bool timedOut_ = false;
};

}  // namespace

TickBookmarks::TickBookmarks(Maker maker, QThreadPool& workers, std::chrono::milliseconds wait, QObject* parent)
    : QObject(parent),
      maker_(std::move(maker)),
      workers_(workers),
      wait_(wait),
      log_(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("FileTreeModel")) {}

void TickBookmarks::start(const QString& path) {
    const quint64 serial = ++serial_;
    jobs_.insert(path, serial);
    deliverFromWorker(
        workers_, this,
        [maker = maker_, path]() -> std::optional<QByteArray> {
            try {
                return maker ? maker(path) : std::nullopt;
            } catch (...) {
                // A throwing maker counts as one that made nothing, so the path still settles and
                // nobody waits out the limit for it.
                return std::nullopt;
            }
        },
        [this, path, serial](std::optional<QByteArray> bookmark) {
            // Ticked, unticked and ticked again, a path has had serials 1 and 2; result 1 finds 2
            // here and is dropped. A path without a job reads as 0, which no job has, since
            // serials start at 1.
            if (jobs_.value(path) != serial) {
                return;  // unticked meanwhile, or ticked again
            }
            // Both tables are brought up to date before the signal, since a woken bookmarkFor
            // reads made_ at once.
            jobs_.remove(path);
            if (bookmark) {
                made_.insert(path, *bookmark);
            } else {
                made_.remove(path);
            }
            emit settled(path);
        });
}

void TickBookmarks::drop(const QString& path) {
    made_.remove(path);
    // Signals only when a job was under way; its waiter then finds no bookmark and returns
    // nothing.
    if (jobs_.remove(path) > 0) {
        emit settled(path);
    }
}

void TickBookmarks::dropAll() {
    keepOnly({});
}

void TickBookmarks::keepOnly(const QSet<QString>& paths) {
    for (auto it = made_.begin(); it != made_.end();) {
        it = paths.contains(it.key()) ? std::next(it) : made_.erase(it);
    }
    // keys() is a copy, so drop may remove entries from jobs_ during the loop.
    for (const QString& path : jobs_.keys()) {
        if (!paths.contains(path)) {
            drop(path);
        }
    }
}

// Takes the path by value because the coroutine can outlive the caller's string. Running out of
// time does not cancel the job: a late result is still kept for the next call.
QCoro::Task<std::optional<QByteArray>> TickBookmarks::bookmarkFor(QString path) {
    QPointer<TickBookmarks> self(this);
    if (jobs_.contains(path)) {
        SettledWait wait(this, path, wait_);
        const bool settled = co_await wait;
        if (self && !settled) {
            log_.error(QStringLiteral("No bookmark made within %1 ms; the folder is sent without one"),
                       {log::pub(qint64(wait_.count()))});
        }
    }
    if (!self || !made_.contains(path)) {
        co_return std::nullopt;
    }
    const QByteArray bookmark = made_.value(path);
    co_return bookmark;
}

}  // namespace quillborn::ui
