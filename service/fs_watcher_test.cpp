// The file watcher's debounce on the fake clock, and its inotify reader on a
// real temporary folder.

#include "service/fs_watcher.h"

#include "core/testing/event_pump.h"
#include "core/testing/fake_clock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <vector>

namespace quillborn::testing {
namespace fs_watcher_test {

using namespace std::chrono_literals;

// Delivers queued events on the test's thread. It makes several passes because handling one event
// can post another. The fake clock does not move here.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// Waits in real time, because the inotify reader is a real thread that the fake clock does not
// drive. After 20 s it gives up and returns false, so a lost event fails the test instead of
// hanging it.
bool spinUntil(const std::function<bool()>& condition) {
    QElapsedTimer elapsed;
    elapsed.start();
    EventPump events;
    while (!condition()) {
        if (elapsed.elapsed() > 20000) {
            return false;
        }
        events.pump();
    }
    return true;
}

// This process's threads with the given name, by id.
std::vector<id_t> threadsNamed(const QByteArray& name) {
    std::vector<id_t> found;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        // The kernel ends comm with a newline, hence the trim. A thread that exits after the
        // listing makes the open fail and is skipped.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
            found.push_back(static_cast<id_t>(task.toLong()));
        }
    }
    return found;
}

// The watcher is declared last and so destroyed first: its destructor joins the reader and cancels
// the debounce while the clock, the counter and the folder still exist.
class FSWatcherDebounceTest : public ::testing::Test {
protected:
    FakeClock clock;
    int fired = 0;
    QTemporaryDir dir;
    FSWatcher watcher{clock, [this] { ++fired; }};
};

// Checks both sides of the 2 s debounce: nothing at 1999 ms, one call at 2000 ms. The test calls
// noteEvent() itself, so no file has to change.
TEST_F(FSWatcherDebounceTest, OneEventFiresTwoSecondsLater) {
    watcher.start({dir.path()});
    watcher.noteEvent();
    clock.advance(1999ms);
    settle();
    EXPECT_EQ(fired, 0);
    clock.advance(1ms);
    settle();
    EXPECT_EQ(fired, 1);
}

// One event a second from 0 to 30 s keeps restarting the debounce, so only the cap can fire
// meanwhile. The burst begun at 0 fires at 10; the next event, at 11, begins a burst that fires at
// 21; the one begun at 22 is only 8 s old at the last event, so the debounce ends it at 32.
TEST_F(FSWatcherDebounceTest, SteadyEventsFireAtTheTenSecondCapThenTwoSecondsAfterTheLast) {
    watcher.start({dir.path()});
    std::vector<std::chrono::seconds> firedAt;
    const auto start = clock.monotonic();
    for (int second = 0; second <= 30; ++second) {
        const int before = fired;
        watcher.noteEvent();
        settle();
        if (fired != before) {
            firedAt.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.monotonic() - start));
        }
        if (second < 30) {
            clock.advance(1s);
            settle();
        }
    }
    clock.advance(2s);
    settle();
    firedAt.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.monotonic() - start));
    EXPECT_EQ(firedAt, (std::vector<std::chrono::seconds>{10s, 21s, 32s}));
    // The last time above is recorded whether or not a call came, so this count is what proves the
    // third one.
    EXPECT_EQ(fired, 3);
}

// Covers both ways a call could slip through: a debounce already pending when stop() runs, and an
// event noted afterwards, which noteEvent() ignores while stopped.
TEST_F(FSWatcherDebounceTest, NoCallbackAfterStopReturns) {
    watcher.start({dir.path()});
    watcher.noteEvent();
    watcher.stop();
    clock.advance(5s);
    settle();
    watcher.noteEvent();
    clock.advance(5s);
    settle();
    EXPECT_EQ(fired, 0);
    // No sleep is left on the clock, neither the cancelled one nor one from the late event.
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(FSWatcherDebounceTest, StartWithNoPathsLeavesTheWatcherStopped) {
    watcher.start({dir.path()});
    watcher.noteEvent();
    // start() stops first even for an empty list, so the debounce pending from the first start is
    // dropped.
    watcher.start({});
    clock.advance(5s);
    settle();
    EXPECT_EQ(fired, 0);
}

TEST_F(FSWatcherDebounceTest, ChangesBelowTheFolderAndInNewSubfoldersAreSeen) {
    QDir(dir.path()).mkpath(QStringLiteral("existing/deeper"));
    watcher.start({dir.path()});
    // A change made before the walk reaches its folder would go unreported, so wait for the walk
    // to end.
    ASSERT_TRUE(spinUntil([&] { return watcher.isWatching(); }));
    const auto touch = [&](const QString& relative) {
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    const auto fireOnce = [&] {
        // A sleeper on the clock means the reader's report has reached noteEvent() and the
        // debounce is waiting. Advancing earlier would leave the later sleep with its full 2 s to
        // go.
        EXPECT_TRUE(spinUntil([&] { return clock.sleeperCount() == 1; }));
        clock.advance(2s);
        settle();
    };

    touch(QStringLiteral("existing/deeper/a.txt"));
    fireOnce();
    EXPECT_EQ(fired, 1);

    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("fresh")));
    fireOnce();
    EXPECT_EQ(fired, 2);
    // The new folder is watched by the time its creation was reported.
    touch(QStringLiteral("fresh/b.txt"));  // inside a folder made after start
    fireOnce();
    EXPECT_EQ(fired, 3);
}

// The reader's walk of a large tree must not hold the main thread's core:
// it runs at a lower priority than the thread that started it.
TEST_F(FSWatcherDebounceTest, TheReaderRunsBelowTheCallersPriority) {
    QDir(dir.path()).mkpath(QStringLiteral("a/b"));
    watcher.start({dir.path()});
    ASSERT_TRUE(spinUntil([&] { return watcher.isWatching(); }));
    const std::vector<id_t> readers = threadsNamed("fs-watcher");
    ASSERT_EQ(readers.size(), 1u);
    // A niceness of -1 is a valid result, so only errno tells a failure apart, and it must be
    // cleared first.
    errno = 0;
    const int callers = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    const int readersNiceness = ::getpriority(PRIO_PROCESS, readers.front());
    ASSERT_EQ(errno, 0);
    // Niceness stops at 19: a caller at 0 gives a reader at 10, a caller at 15 gives 19.
    EXPECT_EQ(readersNiceness, std::min(callers + 10, 19));

    watcher.stop();
    EXPECT_TRUE(threadsNamed("fs-watcher").empty());
}

}  // namespace fs_watcher_test
}  // namespace quillborn::testing
