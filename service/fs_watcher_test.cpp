// The file watcher's debounce on the fake clock, and its inotify reader on a
// real temporary folder.

#include "service/fs_watcher.h"

#include "core/testing/event_pump.h"
#include "core/testing/fake_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace quillborn::testing {
namespace fs_watcher_test {

using namespace std::chrono_literals;

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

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

class FSWatcherDebounceTest : public ::testing::Test {
protected:
    FakeClock clock;
    int fired = 0;
    QTemporaryDir dir;
    FSWatcher watcher{clock, [this] { ++fired; }};
};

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
    EXPECT_EQ(fired, 3);
}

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
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(FSWatcherDebounceTest, StartWithNoPathsLeavesTheWatcherStopped) {
    watcher.start({dir.path()});
    watcher.noteEvent();
    watcher.start({});
    clock.advance(5s);
    settle();
    EXPECT_EQ(fired, 0);
}

TEST_F(FSWatcherDebounceTest, ChangesBelowTheFolderAndInNewSubfoldersAreSeen) {
    QDir(dir.path()).mkpath(QStringLiteral("existing/deeper"));
    watcher.start({dir.path()});
    ASSERT_TRUE(spinUntil([&] { return watcher.isWatching(); }));
    const auto touch = [&](const QString& relative) {
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    const auto fireOnce = [&] {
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

}  // namespace fs_watcher_test
}  // namespace quillborn::testing
