// Photos commands, against a scripted service end on a real socket.

#include "app/testing/app_test_bed.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

namespace quillborn::app {
namespace {

using namespace std::chrono_literals;
using Kind = EngineCommand::Kind;

// All fields but enabled and icloudMode are fixed, so two records built here differ in those two
// alone. includeShared is true and includeHidden false, so a mix-up of the two would make a
// comparison fail.
PhotosSettingsDTO settings(bool enabled, QString icloudMode = QStringLiteral("download")) {
    return {.enabled = enabled, .includeHidden = false, .includeShared = true, .icloudMode = icloudMode};
}

// With subscriptions turned away, the start tries three times to subscribe and then sends its
// command once all the same. A start gives back nullopt when it was accepted, otherwise the text
// to show the user.
TEST(PhotosCommandsTest, StartsReturnTheRefusalAndGoOutWithoutASubscription) {
    AppTestBed bed;
    LogCapture logs;
    bed.service.acceptSubscriptions = false;
    bed.connection().setSuppressAutoResubscribe(true);  // only the command's own attempts
    EXPECT_EQ(bed.finishAdvancing(bed.manager().startPhotosBackup(), 500ms), std::nullopt);
    EXPECT_EQ(bed.service.subscriptions, 3);
    EXPECT_EQ(bed.service.count(Kind::startPhotosBackup), 1);
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Photos backup started via daemon")));
    bed.service.acceptSubscriptions = true;

    // A refusal with a code is turned into the application's own Swedish sentence, while the log
    // line gets the code's name. The service's text "busy" does not reach the caller.
    bed.service.answerFor(Kind::startPhotosBackup,
                          EngineResponse::failure(QStringLiteral("busy"), EngineErrorCode::backupInProgress));
    EXPECT_EQ(bed.finish(bed.manager().startPhotosBackup()),
              QStringLiteral("En säkerhetskopiering pågår. Vänta tills den är klar och försök igen."));
    EXPECT_TRUE(logs.containsLine(QStringLiteral("startPhotosBackup rejected by daemon: backupInProgress")));

    // A refusal without a code reaches the caller in the service's words.
    bed.service.answerFor(Kind::startPhotosRestore, EngineResponse::failure(QStringLiteral("Ingen Photos-backup")));
    EXPECT_EQ(bed.finish(bed.manager().startPhotosRestore(QStringLiteral("/home/u/Restored"))),
              QStringLiteral("Ingen Photos-backup"));
    // The destination must arrive at the service exactly as the caller gave it.
    EXPECT_EQ(bed.service.commands.last(),
              EngineCommand(command::StartPhotosRestore{.destinationRoot = QStringLiteral("/home/u/Restored")}));
}

TEST(PhotosCommandsTest, ReadsStoreOnlyTheirOwnAnswerAndCancelsLog) {
    AppTestBed bed;
    LogCapture logs;
    const PhotosStatusDTO status{.totalAssets = 10, .footprintBytes = 2048};
    bed.service.answerFor(Kind::getPhotosStatus, response::PhotosStatus{.value = status});
    bed.finish(bed.manager().getPhotosStatus());
    // Ok is a valid answer but carries no status. The record from the first read, 10 assets and
    // 2048 bytes, has to survive it rather than be cleared.
    bed.service.answerFor(Kind::getPhotosStatus, response::Ok{});
    bed.finish(bed.manager().getPhotosStatus());
    EXPECT_EQ(bed.manager().photos().status(), status);

    PhotosRestorePreviewDTO preview;
    preview.totalAssets = 4;
    bed.service.answerFor(Kind::getPhotosRestorePreview, response::PhotosRestorePreview{.value = preview});
    bed.finish(bed.manager().getPhotosRestorePreview());
    EXPECT_EQ(bed.manager().photos().restorePreview(), preview);

    bed.finish(bed.manager().cancelPhotosBackup());
    bed.finish(bed.manager().cancelPhotosRestore());
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Photos backup cancelled via daemon")));
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Photos restore cancelled via daemon")));
}

TEST(PhotosCommandsTest, SettingsShowAtOnceAndRollBackWhenTheServiceCannotBeTold) {
    AppTestBed bed;
    // Stopped before the change is made, so the command has nowhere to go.
    bed.service.stop();
    bed.connection().setSuppressAutoResubscribe(true);
    // startTask leaves the change running, so the value can be looked at before the failure comes
    // in.
    auto change = bed.startTask(bed.manager().setPhotosSettings(settings(true)));
    EXPECT_EQ(bed.manager().photos().settings(), settings(true));
    bed.advanceUntil([&] { return change->done; }, 500ms);
    // No settings had been read before the change, so rolling back means no value at all, not a
    // record with everything off.
    EXPECT_EQ(bed.manager().photos().settings(), std::nullopt);
}

// Two changes overlap here, and the older one fails last. A rollback may put back the earlier
// value only while the failed change's own value is still the one shown.
TEST(PhotosCommandsTest, RollBackLeavesANewerValueInPlaceAndTheServiceHasTheLastWord) {
    AppTestBed bed;
    // Gives the state a known starting value, and is the first of the two settings reads counted
    // below.
    bed.service.answerFor(Kind::getPhotosSettings, response::PhotosSettings{.value = settings(false)});
    bed.finish(bed.manager().getPhotosSettings());

    // The first change is held, the second is acknowledged, then the first fails.
    bed.service.answerFor(Kind::setPhotosSettings, std::nullopt);
    auto first = bed.startTask(bed.manager().setPhotosSettings(settings(true)));
    // The first change must have reached the service before the answer is switched to Ok,
    // otherwise it would be acknowledged too and nothing would be left to fail.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.heldCalls.size() == 1; }));
    bed.service.answerFor(Kind::setPhotosSettings, response::Ok{});
    bed.finish(bed.manager().setPhotosSettings(settings(true, QStringLiteral("skip"))));
    EXPECT_EQ(bed.manager().photos().settings(), settings(true, QStringLiteral("skip")));

    // Prepared before the failure is sent, because the failure itself sets off the read that takes
    // this answer.
    bed.service.answerFor(Kind::getPhotosSettings,
                          response::PhotosSettings{.value = settings(true, QStringLiteral("skip"))});
    bed.service.reply(bed.service.heldCalls[0], EngineResponse::failure(QStringLiteral("library locked")));
    ASSERT_TRUE(bed.pumpUntil([&] { return first->done; }));
    // Before the first change the value was settings(false). Putting that back would wipe out the
    // second change, which the service has already acknowledged.
    EXPECT_EQ(bed.manager().photos().settings(), settings(true, QStringLiteral("skip")));
    // After a failure the settings are read again from the service.
    EXPECT_EQ(bed.service.count(Kind::getPhotosSettings), 2);
    EXPECT_EQ(bed.service.commandKinds().last(), Kind::getPhotosSettings);

    // Alone, a failed change puts back what was there before it...
    bed.service.answerFor(Kind::setPhotosSettings, EngineResponse::failure(QStringLiteral("library locked")));
    // Holding the read that follows the failure keeps the rolled-back value in view long enough to
    // be checked.
    bed.service.answerFor(Kind::getPhotosSettings, std::nullopt);
    auto alone = bed.startTask(bed.manager().setPhotosSettings(settings(false)));
    // A replied call stays in heldCalls: index 0 is still the first change from above, and the
    // held read becomes index 1.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.heldCalls.size() == 2; }));
    EXPECT_EQ(bed.manager().photos().settings(), settings(true, QStringLiteral("skip")));
    // ...and then shows what the service holds, should the change have got there.
    bed.service.reply(bed.service.heldCalls[1], response::PhotosSettings{.value = settings(false)});
    ASSERT_TRUE(bed.pumpUntil([&] { return alone->done; }));
    EXPECT_EQ(bed.manager().photos().settings(), settings(false));
}

// The read and the change cross: the read goes out first but is answered last.
TEST(PhotosCommandsTest, AReadSentBeforeAChangeDoesNotUndoIt) {
    AppTestBed bed;
    bed.service.answerFor(Kind::getPhotosSettings, std::nullopt);
    auto read = bed.startTask(bed.manager().getPhotosSettings());
    // Makes sure the read was sent before the change, since that order is what makes its answer
    // out of date.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.heldCalls.size() == 1; }));
    bed.service.answerFor(Kind::setPhotosSettings, response::Ok{});
    bed.finish(bed.manager().setPhotosSettings(settings(true)));

    // The service answers the read with what it held before the change.
    bed.service.reply(bed.service.heldCalls[0], response::PhotosSettings{.value = settings(false)});
    // Waits for the read to finish, so the check below sees the state after the old answer was
    // handled, not before it came.
    ASSERT_TRUE(bed.pumpUntil([&] { return read->done; }));
    EXPECT_EQ(bed.manager().photos().settings(), settings(true));
}

}  // namespace
}  // namespace quillborn::app
