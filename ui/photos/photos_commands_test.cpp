// The Photos view models made from the application's slices and recorded
// commands: the switch sends its commands in order (a running pass is
// cancelled first, a pass starts only with access), the settings sent keep
// the fields not changed, the loads go out in order, and the restore sends
// the chosen folder and shows a refusal.

#include "app/testing/app_test_bed.h"
#include "app/testing/recording_commands.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/photos/photos_card_view_model.h"
#include "ui/photos/photos_restore_view_model.h"
#include "ui/photos/photos_settings_view_model.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace photos_commands_test {

using app::AppTestBed;
using Kind = EngineCommand::Kind;

// Keeps the settings each send carried.
class PhotosCommandsFake : public app::testing::RecordingCommands {
public:
    // The recorded call text says only "settings", so the values themselves are kept here, in
    // sending order.
    QList<PhotosSettingsDTO> settingsSent;

    // The copy is appended first, because the move on the next line may empty the record.
    QCoro::Task<void> setPhotosSettings(PhotosSettingsDTO settings) override {
        settingsSent.append(settings);
        return RecordingCommands::setPhotosSettings(std::move(settings));
    }
};

// The slices are fed by the bed's service, while the view models send to a separate fake. A
// command sent in a test therefore never changes what the slices show.
class PhotosCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are in the slice before a test body builds its view model.
        bed.subscribe();
        showSettings(shown);
    }

    // Prepares the service's answer, then runs a real load to its end so that the slice takes the
    // value.
    void showSettings(const PhotosSettingsDTO& settings) {
        bed.service.answerFor(Kind::getPhotosSettings, response::PhotosSettings{.value = settings});
        bed.finish(bed.manager().getPhotosSettings());
    }

    // Only the kind is set; the pass carries no counters.
    void deliverPass(PhotosBackupStateDTO::Kind kind) {
        PhotosBackupStateDTO pass;
        pass.kind = kind;
        bed.deliver(event::PhotosBackupStateChanged{.value = pass});
    }

    // Time comes from the bed's clock and access from a file in the bed's directory, so neither
    // the real clock nor the default path plays a part. The lambda captures the fixture, which
    // must outlive the view models.
    PhotosScreenOptions options() {
        return {.now = [this] { return bed.clock.now(); },
                .photoAccessFile = bed.dir.filePath(QStringLiteral("photos-authorization"))};
    }

    std::unique_ptr<PhotosBackupCardViewModel> makeCard() {
        return std::make_unique<PhotosBackupCardViewModel>(bed.manager().photos(), bed.manager().activity(), commands,
                                                           options());
    }

    // Each field differs from the defaults of currentPhotosSettings (off, false, false,
    // "download"), so a send that fell back to them would fail the comparison.
    PhotosSettingsDTO shown{
        .enabled = true, .includeHidden = true, .includeShared = true, .icloudMode = QStringLiteral("skip")};
    AppTestBed bed;
    PhotosCommandsFake commands;
};

TEST_F(PhotosCommandsTest, TheCardsSwitchSendsItsCommandsInOrder) {
    // The order of the cases matters, as all share one bed. A case without a pass delivers nothing
    // and inherits the state before it, so those come first; the last one turns the uploading pass
    // of its predecessor into a done one.
    const struct {
        const char* name;
        bool on;
        PhotoAccessStatus access;
        std::optional<PhotosBackupStateDTO::Kind> pass;
        QStringList sent;
    } cases[] = {
        {"on with access starts a pass",
         true,
         PhotoAccessStatus::authorized,
         std::nullopt,
         {"setPhotosSettings(settings)", "startPhotosBackup()"}},
        {"on with limited access starts a pass",
         true,
         PhotoAccessStatus::limited,
         std::nullopt,
         {"setPhotosSettings(settings)", "startPhotosBackup()"}},
        {"on without access only saves",
         true,
         PhotoAccessStatus::denied,
         std::nullopt,
         {"setPhotosSettings(settings)"}},
        {"off during a pass cancels it first",
         false,
         PhotoAccessStatus::authorized,
         PhotosBackupStateDTO::Kind::uploading,
         {"cancelPhotosBackup()", "setPhotosSettings(settings)"}},
        {"off after a pass only saves",
         false,
         PhotoAccessStatus::authorized,
         PhotosBackupStateDTO::Kind::done,
         {"setPhotosSettings(settings)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the card is made, because its constructor reads the access.
        ASSERT_TRUE(platform::PhotoAuthorizationFile(options().photoAccessFile).write(c.access));
        if (c.pass) {
            deliverPass(*c.pass);
        }
        const auto card = makeCard();
        // The fake is shared by all cases, so earlier records are dropped just before the switch
        // is used.
        commands.calls.clear();
        commands.settingsSent.clear();
        card->setPhotosEnabled(c.on);
        // The switch returns at once; settling lets the sends finish before they are compared.
        bed.settle();
        EXPECT_EQ(commands.calls, c.sent);
        // Only the switch's own field may differ from what the slice shows, in the off cases too.
        PhotosSettingsDTO expected = shown;
        expected.enabled = c.on;
        EXPECT_EQ(commands.settingsSent, QList<PhotosSettingsDTO>{expected});
    }
}

TEST_F(PhotosCommandsTest, TheSettingsSendOneChangeAndKeepTheOtherFields) {
    PhotosSettingsViewModel section(bed.manager().photos(), commands, options());
    section.setIncludeHidden(false);
    section.setIcloudMode(QStringLiteral("download"));
    section.setPhotosEnabled(false);
    bed.settle();
    // The fake does not show what it was sent: each send starts from the
    // settings the slice shows.
    PhotosSettingsDTO hidden = shown;
    hidden.includeHidden = false;
    PhotosSettingsDTO downloading = shown;
    downloading.icloudMode = QStringLiteral("download");
    PhotosSettingsDTO off = shown;
    off.enabled = false;
    EXPECT_EQ(commands.settingsSent, (QList<PhotosSettingsDTO>{hidden, downloading, off}));
    // Three saves and nothing else: with no pass running, turning Photos off here sends no cancel.
    EXPECT_EQ(commands.calls, QStringList(3, QStringLiteral("setPhotosSettings(settings)")));
}

TEST_F(PhotosCommandsTest, AppearingLoadsSettingsThenStatusAndAFinishedPassTheStatusOnce) {
    // The pass runs before the card exists, so the later done is a change from running to
    // finished.
    deliverPass(PhotosBackupStateDTO::Kind::uploading);
    const auto card = makeCard();
    PhotosSettingsViewModel section(bed.manager().photos(), commands, options());
    card->appear();
    section.appear();
    bed.settle();
    // Settings come before status within each pair, and the card's pair is complete before the
    // section's begins.
    EXPECT_EQ(commands.calls,
              (QStringList{"getPhotosSettings()", "getPhotosStatus()", "getPhotosSettings()", "getPhotosStatus()"}));
    commands.calls.clear();
    // The second done repeats the first and must not load the status again; one call is expected
    // for both.
    deliverPass(PhotosBackupStateDTO::Kind::done);
    deliverPass(PhotosBackupStateDTO::Kind::done);
    bed.settle();
    EXPECT_EQ(commands.calls, QStringList{"getPhotosStatus()"});
}

TEST_F(PhotosCommandsTest, TheRestoreSendsTheChosenFolderAndShowsARefusal) {
    PhotosRestoreViewModel restore(bed.manager().photos(), bed.manager().activity(), commands);
    restore.appear();
    // Appearing alone is not enough to start: a folder has to be chosen first.
    EXPECT_FALSE(restore.startEnabled());
    // The trailing slash is deliberate. The expected calls below name the folder without it.
    restore.chooseFolder(QUrl::fromLocalFile(QStringLiteral("/home/u/Export/")));
    ASSERT_TRUE(restore.startEnabled());
    // Makes the fake refuse the next start with this text, which must reach blockedMessage
    // unchanged.
    commands.startRefusal = QStringLiteral("En säkerhetskopiering pågår.");
    restore.start();
    bed.settle();
    EXPECT_EQ(restore.blockedMessage(), QStringLiteral("En säkerhetskopiering pågår."));
    // With the refusal gone, the same folder is sent again and the old message must disappear.
    commands.startRefusal.reset();
    restore.start();
    bed.settle();
    EXPECT_TRUE(restore.blockedMessage().isEmpty());
    // No settle follows, so the cancel has to be recorded by the time this call returns.
    restore.cancel();
    EXPECT_EQ(commands.calls, (QStringList{"getPhotosRestorePreview()", "startPhotosRestore(/home/u/Export)",
                                           "startPhotosRestore(/home/u/Export)", "cancelPhotosRestore()"}));
}

}  // namespace photos_commands_test
}  // namespace quillborn::ui
