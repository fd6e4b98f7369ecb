#pragma once

// Turns file-system activity under the selected folders into one debounced
// "something changed" call: 2 s after the last event of a burst, or, while
// events keep coming, on the first event 10 s or more after the burst began.
// The call carries no paths; the backup run finds the changes itself.
//
// Events come from a recursive inotify watch read on a worker thread: new
// folders are watched as they appear, a kernel queue overflow counts as a
// change, and running out of watches is logged (the periodic catch-up run
// covers what is not watched). The debounce and the callback run on the
// watcher's own (main) thread with the injected clock; once stop() returns,
// the callback is not called again until the next start().

#include "core/clock.h"
#include "core/log.h"
#include "core/shared_task.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

class FSWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kDebounce{2};
    // A folder that never stops changing still gets backed up this often.
    static constexpr std::chrono::seconds kBurstCap{10};

    FSWatcher(Clock& clock, std::function<void()> callback, QObject* parent = nullptr);
    ~FSWatcher() override;

    // Watches these folders and everything below them (stops first). An
    // empty list leaves the watcher stopped.
    void start(QStringList paths);
    void stop();
    // True once every folder present at start() is watched (the walk runs
    // on the worker, so this follows start() a little later).
    bool isWatching() const;

    // One batch of activity; the worker reports through it. Public so the
    // debounce can be driven directly.
    void noteEvent();

private:
    class InotifyWorker;

    void fire();
    static QCoro::Task<void> fireAfterDebounce(QPointer<FSWatcher> self, Clock* clock, CancellationToken token);

    log::Logger log_;
    Clock& clock_;
    std::function<void()> callback_;
    std::unique_ptr<InotifyWorker> worker_;
    SharedTask<void> debounce_;
    std::optional<std::chrono::nanoseconds> firstEventTime_;  // monotonic
    bool stopped_ = true;
    quint64 generation_ = 0;  // events posted by an earlier start are dropped
};

}  // namespace quillborn
