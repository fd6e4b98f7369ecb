// Stopping the service before an update installs: the orderly request, its
// time limit, the signal fallback, and holding an update back while a
// restore runs. The update framework is the scripted one.

#include "app/testing/app_test_bed.h"
#include "app/testing/scripted_update_framework.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <csignal>

namespace quillborn::app {
namespace {

using namespace std::chrono_literals;
using Kind = EngineCommand::Kind;

class UpdateShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        bed.subscribe();
        framework.setDelegate(&gate);
        // SIGTERM ends the fake process after 400 ms rather than at once, so an installation that
        // waits for the exit has something to wait for.
        bed.process.setReaction(SIGTERM, {.exitAfter = 400ms});
    }

    void restoreState(RestoreRunStateDTO::Kind kind) {
        RestoreRunStateDTO state;
        state.kind = kind;
        bed.deliver(event::RestoreStateChanged{.value = state});
    }

    // Declaration order matters: the gate is built from the bed's manager and the feed, so both
    // come first. Destruction runs the other way, and the framework, which holds a plain pointer
    // to the gate, goes before it.
    AppTestBed bed;
    const QString feed = QStringLiteral("https://updates.example.test/appcast.xml");
    UpdateRelaunchGate gate{&bed.manager(), feed};
    ScriptedUpdateFramework framework;
};

TEST_F(UpdateShutdownTest, SilentServiceIsStoppedAfterThreeSecondsAndTheUpdateInstalls) {
    bed.service.answerFor(Kind::prepareForUpdate, std::nullopt);
    framework.findUpdate();
    // The clock may move only once the request is out; otherwise the time below would not count
    // against its limit.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::prepareForUpdate) == 1; }));
    // Checks the edge of the limit: after 2999 ms there is no signal and no install, and 1 ms more
    // makes 3000 ms and brings SIGTERM.
    bed.clock.advance(2999ms);
    bed.settle();
    EXPECT_TRUE(bed.process.sentSignals().isEmpty());
    EXPECT_EQ(framework.installs, 0);

    bed.clock.advance(1ms);
    ASSERT_TRUE(bed.pumpUntil([&] { return framework.installs == 1; }));
    EXPECT_EQ(bed.process.sentSignals(), QList<int>{SIGTERM});
    EXPECT_FALSE(bed.connection().hasConnection());
    // Nothing goes out any more, and nothing subscribes again.
    const EngineCommand start = command::StartBackup{};
    auto refused = bed.startTask(bed.manager().send(start));
    ASSERT_TRUE(refused->done);  // at once, without a wait
    try {
        std::rethrow_exception(refused->error);
    } catch (const DaemonClientError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("XPC disabled — update shutdown in progress"));
    }
    EXPECT_FALSE(bed.finish(bed.manager().subscribeToEvents()));
    // The refused StartBackup must not show up here: the manager turned it down before it reached
    // the service.
    EXPECT_EQ(bed.service.commandKinds(), QList<Kind>{Kind::prepareForUpdate});
}

TEST_F(UpdateShutdownTest, AcknowledgedRequestStopsTheServiceWithoutWaiting) {
    framework.findUpdate();
    ASSERT_TRUE(bed.pumpUntil([&] { return framework.installs == 1; }));
    // An acknowledgement does not replace the signal: SIGTERM is still sent, but without the clock
    // being advanced first.
    EXPECT_EQ(bed.process.sentSignals(), QList<int>{SIGTERM});
    EXPECT_EQ(framework.handedToDelegate, 1);
}

TEST_F(UpdateShutdownTest, UpdateWaitsForADownloadingRestoreButNotForAPausedOne) {
    LogCapture logs;
    restoreState(RestoreRunStateDTO::Kind::downloading);
    framework.findUpdate();
    framework.findUpdate();  // the later continuation replaces the earlier
    EXPECT_TRUE(bed.manager().hasPendingUpdateInstall());
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Postponing update relaunch — restore in progress")));
    // Settling first gives a wrongly sent request time to arrive, so the zero below means
    // something.
    bed.settle();
    EXPECT_EQ(bed.service.count(Kind::prepareForUpdate), 0);

    restoreState(RestoreRunStateDTO::Kind::paused);
    // Two updates were handed over, yet one install and one prepareForUpdate follow, because the
    // pending slot holds a single continuation.
    ASSERT_TRUE(bed.pumpUntil([&] { return framework.installs == 1; }));
    EXPECT_EQ(bed.service.count(Kind::prepareForUpdate), 1);
    EXPECT_FALSE(bed.manager().hasPendingUpdateInstall());
}

TEST_F(UpdateShutdownTest, PhotosRestoreHoldsTheUpdateUntilItsDoneEvent) {
    PhotosRestoreStateDTO downloading;
    downloading.kind = PhotosRestoreStateDTO::Kind::downloading;
    bed.deliver(event::PhotosRestoreStateChanged{.value = downloading});
    framework.findUpdate();
    bed.settle();
    EXPECT_EQ(bed.service.count(Kind::prepareForUpdate), 0);

    PhotosRestoreStateDTO done;
    done.kind = PhotosRestoreStateDTO::Kind::done;
    bed.deliver(event::PhotosRestoreStateChanged{.value = done});
    ASSERT_TRUE(bed.pumpUntil([&] { return framework.installs == 1; }));
    EXPECT_EQ(bed.service.count(Kind::prepareForUpdate), 1);
    EXPECT_EQ(bed.process.sentSignals(), QList<int>{SIGTERM});
    // Once the update shutdown has run, a backup request still finishes, but no startBackup
    // command reaches the service.
    auto refused = bed.startTask(bed.manager().startBackup());
    ASSERT_TRUE(bed.pumpUntil([&] { return refused->done; }));
    EXPECT_EQ(bed.service.count(Kind::startBackup), 0);
}

TEST_F(UpdateShutdownTest, GateAnswersTheFeedAndTheRelaunchNoticeFindsTheServiceGone) {
    LogCapture logs;
    EXPECT_EQ(gate.feedUrl(), feed);
    framework.findUpdate();
    ASSERT_TRUE(bed.pumpUntil([&] { return framework.installs == 1; }));
    // The postponed install has already stopped the service, so willRelaunch() has nothing to end:
    // it logs that outcome, and the signal list keeps its single SIGTERM.
    bed.finish(gate.willRelaunch());
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Relaunch notice: daemon already down")));
    EXPECT_EQ(bed.process.sentSignals(), QList<int>{SIGTERM});
}

TEST(UpdateGateTest, WithoutAManagerTheUpdateInstallsAtOnce) {
    UpdateRelaunchGate gate{nullptr, QStringLiteral("https://updates.example.test/appcast.xml")};
    ScriptedUpdateFramework framework;
    framework.setDelegate(&gate);
    // postponeRelaunch() returns false without a manager, so findUpdate() runs the callback itself
    // before returning. No pumping is needed, and handedToDelegate stays 0.
    framework.findUpdate();
    EXPECT_EQ(framework.installs, 1);
    EXPECT_EQ(framework.handedToDelegate, 0);
}

}  // namespace
}  // namespace quillborn::app
