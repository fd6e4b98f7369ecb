// The Photos loads the screens share, on fake Photos commands: the settings
// then the status, the status skipped when the asker went meanwhile, and
// the status again only when a pass turns done.

#include "ui/components/photos_refresh.h"

#include "app/testing/app_test_bed.h"
#include "app/testing/recording_commands.h"
#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace quillborn::ui {
namespace photos_refresh_test {

using app::AppTestBed;
using app::testing::RecordingCommands;
using PassKind = PhotosBackupStateDTO::Kind;

// Photos commands whose settings load waits until the test opens the gate
// (by naming it).
class HeldSettingsCommands : public RecordingCommands {
public:
    QCoro::Task<void> getPhotosSettings() override {
        co_await RecordingCommands::getPhotosSettings();
        co_await qCoro(&gate, &QObject::objectNameChanged);
    }

    QObject gate;
};

TEST(PhotosLoads, TheStatusFollowsTheSettingsWhileTheAskerIsThere) {
    AppTestBed bed;
    HeldSettingsCommands commands;
    auto stays = std::make_unique<QObject>();
    auto goes = std::make_unique<QObject>();
    loadPhotosSettingsThenStatus(commands, *stays);
    loadPhotosSettingsThenStatus(commands, *goes);
    EXPECT_EQ(commands.calls, (QStringList{"getPhotosSettings()", "getPhotosSettings()"}));

    goes.reset();
    commands.gate.setObjectName(QStringLiteral("open"));
    bed.settle();
    EXPECT_EQ(commands.calls, (QStringList{"getPhotosSettings()", "getPhotosSettings()", "getPhotosStatus()"}));
}

TEST(PhotosLoads, TheStatusIsLoadedOnceEachTimeAPassTurnsDone) {
    AppTestBed bed;
    bed.subscribe();
    const auto pass = [&](PassKind kind) {
        PhotosBackupStateDTO state;
        state.kind = kind;
        bed.deliver(event::PhotosBackupStateChanged{.value = state});
    };
    pass(PassKind::done);  // seen when the follower is made: not a change
    RecordingCommands commands;
    PhotosStatusFollower follower(bed.manager().activity(), commands);

    const struct {
        PassKind kind;
        int statusLoads;  // in all, after the pass reports `kind`
    } steps[] = {
        {PassKind::done, 0}, {PassKind::uploading, 0}, {PassKind::uploading, 0}, {PassKind::done, 1},
        {PassKind::done, 1}, {PassKind::failed, 1},    {PassKind::done, 2},
    };
    for (const auto& step : steps) {
        pass(step.kind);
        EXPECT_EQ(commands.calls.count(QStringLiteral("getPhotosStatus()")), step.statusLoads) << int(step.kind);
    }
    EXPECT_EQ(commands.calls.size(), 2);  // nothing but the status
}

}  // namespace photos_refresh_test
}  // namespace quillborn::ui
