// The tray's status line end to end: events from a scripted service end on a
// real socket reach the application's state, the view model words them, and
// the QML line shows the words.

#include "app/testing/app_test_bed.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/shell/tray_status_view_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace quillborn::ui {
namespace {

using namespace std::chrono_literals;
using app::AppTestBed;
using testing::OffscreenView;

// Gives each test its own scripted service and a view model that reads the bed's clock, so pauses
// can be moved forward by hand.
class TrayStatusLineTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the view model is already connected when the
    // subscription is made and events begin to arrive.
    void SetUp() override { bed.subscribe(); }

    BackupRunStateDTO backup(BackupRunStateDTO::Kind kind) {
        BackupRunStateDTO state;
        state.kind = kind;
        return state;
    }

    // The total is fixed at 10, so working(3, ...) reads "3/10". The byte count is a parameter
    // because it changes the state without changing the words.
    BackupRunStateDTO working(qint64 succeeded, qint64 bytes) {
        BackupRunStateDTO state = backup(BackupRunStateDTO::Kind::working);
        state.totalEvents = 10;
        state.succeeded = succeeded;
        state.bytesProcessed = bytes;
        return state;
    }

    // Must stay above the view model, which keeps references into the bed's manager and is
    // therefore destroyed first.
    AppTestBed bed;
    TrayStatusViewModel viewModel{bed.manager().activity(), bed.manager().account(),
                                  [this] { return bed.clock.now(); }};
};

// Follows one view model through a series of events, where each step depends on what the earlier
// ones left behind.
TEST_F(TrayStatusLineTest, ServiceEventsChangeTheLineAndTheBadge) {
    // Attached after construction, so the refresh in the constructor is not counted.
    QSignalSpy changes(&viewModel, &TrayStatusViewModel::statusChanged);
    EXPECT_EQ(viewModel.statusText(), QStringLiteral("Redo"));

    AuthStateDTO signedOut;
    signedOut.kind = AuthStateDTO::Kind::signedOut;
    bed.deliver(event::AuthStateChanged{.value = signedOut});
    // The sign-out gets the line only because no backup has been reported yet.
    EXPECT_EQ(viewModel.statusText(), QStringLiteral("Inte inloggad"));

    bed.deliver(event::BackupStateChanged{.value = working(3, 100)});
    EXPECT_EQ(viewModel.statusText(), QStringLiteral("Säkerhetskopierar… 3/10"));
    EXPECT_EQ(viewModel.badgeSymbol(), QStringLiteral("arrow.triangle.2.circlepath"));
    // One change for the sign-out and one for the working backup, whose text and badge arrive
    // together under a single signal.
    EXPECT_EQ(changes.count(), 2);

    // More bytes, same words: the line does not move; nor does a Photos pass.
    bed.deliver(event::BackupStateChanged{.value = working(3, 200)});
    PhotosBackupStateDTO photos;
    photos.kind = PhotosBackupStateDTO::Kind::uploading;
    bed.deliver(event::PhotosBackupStateChanged{.value = photos});
    // The new byte count yields an equal TrayStatus, and an equal status emits nothing.
    EXPECT_EQ(changes.count(), 2);

    RestoreRunStateDTO downloading;
    downloading.kind = RestoreRunStateDTO::Kind::downloading;
    bed.deliver(event::RestoreStateChanged{.value = downloading});
    // The backup is still working at this point; the restore's text takes the line over it.
    EXPECT_EQ(viewModel.statusText(), QStringLiteral("Återställning pågår…"));

    RestoreRunStateDTO restoreDone;
    restoreDone.kind = RestoreRunStateDTO::Kind::done;
    // The restore has to end first, or its text would go on covering the backup's failure.
    bed.deliver(event::RestoreStateChanged{.value = restoreDone});
    BackupRunStateDTO failed = backup(BackupRunStateDTO::Kind::failed);
    // The code is set as in a real failure, but the line words every failed backup alike.
    failed.errorCode = EngineErrorCode::networkOffline;
    bed.deliver(event::BackupStateChanged{.value = failed});
    EXPECT_EQ(viewModel.statusText(), QStringLiteral("Säkerhetskopiering misslyckades"));
    EXPECT_EQ(viewModel.badgeSymbol(), QStringLiteral("exclamationmark"));
    EXPECT_EQ(viewModel.badgeTone(), Theme::Critical);
}

// The minutes are worked out in refresh() and then kept, so the passing of time alone does not
// alter the line.
TEST_F(TrayStatusLineTest, APauseCountsItsMinutesAgainWhenTheMenuOpens) {
    BackupRunStateDTO paused = backup(BackupRunStateDTO::Kind::paused);
    paused.pausedUntil = bed.clock.now().addSecs(30 * 60);
    bed.deliver(event::BackupStateChanged{.value = paused});
    EXPECT_EQ(viewModel.statusText(), QStringLiteral("Pausad 30 min"));

    bed.clock.advance(10min);
    // Ten minutes have gone by and the old figure stands, since no event arrived and nothing asked
    // for a recount.
    EXPECT_EQ(viewModel.statusText(), QStringLiteral("Pausad 30 min"));
    // Stands in for the menu opening: the same end is measured against the new time, and 30
    // minutes less 10 leaves 20.
    viewModel.refresh();
    EXPECT_EQ(viewModel.statusText(), QStringLiteral("Pausad 20 min"));
}

// Loads the QML item itself and reads its text property, so the binding to the view model is
// covered and not only the wording.
TEST_F(TrayStatusLineTest, TheLineShowsWhatTheViewModelSays) {
    OffscreenView view;
    ASSERT_NE(
        view.load(QStringLiteral("se.quillborn.backup.shell"), QStringLiteral("TrayStatusLine"),
                  {{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)}, {QStringLiteral("width"), 240}}),
        nullptr);
    QQuickItem* line = view.item(QStringLiteral("trayStatusLine"));
    // Stops the test here if the item is not found, since the pointer is used from the next line
    // on.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Redo"));

    bed.deliver(event::BackupStateChanged{.value = working(3, 100)});
    view.settle();
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Säkerhetskopierar… 3/10"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_tray_status_working")).isEmpty());

    RestoreRunStateDTO paused;
    paused.kind = RestoreRunStateDTO::Kind::paused;
    // 90 seconds are rounded up to 2 minutes. The backup from the step above is still working, so
    // this also shows a paused restore speaking over it.
    paused.pausedUntil = bed.clock.now().addSecs(90);
    bed.deliver(event::RestoreStateChanged{.value = paused});
    view.settle();
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Återställning pausad 2 min"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_tray_status_restore_paused")).isEmpty());
}

}  // namespace
}  // namespace quillborn::ui
