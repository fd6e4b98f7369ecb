// The Photos screens' view models against the scripted service end: the
// switch asks for access and sends in order, a failed send puts the switch
// back, the settings keep the fields they do not change, and the Photos
// restore sends the chosen export folder.

#include "app/testing/app_test_bed.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/photos/photos_card_view_model.h"
#include "ui/photos/photos_restore_view_model.h"
#include "ui/photos/photos_settings_view_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace quillborn::ui {
namespace photos_view_models_test {

using app::AppTestBed;
using Kind = EngineCommand::Kind;

// Runs the view models against a scripted service. SetUp loads the settings member as the
// service's first answer, and the access file lies in the test bed's directory, so options() and
// storeAccess work on the same stored status.
class PhotosViewModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Scripted before the request goes out. The read below is the first getPhotosSettings that
        // later counts include.
        bed.service.answerFor(Kind::getPhotosSettings, response::PhotosSettings{.value = settings});
        bed.subscribe();
        bed.finish(bed.manager().getPhotosSettings());
    }

    PhotosScreenOptions options() {
        return {.now = [this] { return bed.clock.now(); },
                .photoAccessFile = bed.dir.filePath(QStringLiteral("photos-authorization"))};
    }

    // Call this before building the view model: PhotosSettingsViewModel, for one, reads the status
    // in its constructor.
    void storeAccess(PhotoAccessStatus status) {
        ASSERT_TRUE(platform::PhotoAuthorizationFile(options().photoAccessFile).write(status));
    }

    // Taking commands.size() as the start leaves out what SetUp and earlier steps sent.
    QList<Kind> sentAfter(qsizetype start) { return bed.service.commandKinds().mid(start); }

    // The switch is off and the other fields are filled in, so a send that lost one of them would
    // fail the comparison.
    PhotosSettingsDTO settings{
        .enabled = false, .includeHidden = true, .includeShared = true, .icloudMode = QStringLiteral("skip")};
    AppTestBed bed;
};

// No access status is stored, so the switch has to ask. The test holds the question open to see
// that nothing is sent, then answers yes and follows the commands.
TEST_F(PhotosViewModelsTest, TurningOnAsksWhenUndecidedThenSendsTheSettingsAndStartsAPass) {
    PhotosBackupCardViewModel card(bed.manager().photos(), bed.manager().activity(), bed.manager(), options());
    const qsizetype before = bed.service.commands.size();
    card.setPhotosEnabled(true);
    ASSERT_TRUE(card.access()->asking());
    EXPECT_EQ(bed.service.commands.size(), before);  // nothing goes out before the answer
    card.access()->answer(true);
    // The pass is the last command of the sequence, so once it has arrived the order of both can
    // be compared.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::startPhotosBackup) == 1; }));
    EXPECT_EQ(sentAfter(before), (QList<Kind>{Kind::setPhotosSettings, Kind::startPhotosBackup}));
    // The first command after the marker is the fixture's settings with only enabled changed, from
    // false to true.
    EXPECT_EQ(
        bed.service.commands[before],
        EngineCommand(command::SetPhotosSettings{
            .enabled = true, .includeHidden = true, .includeShared = true, .icloudMode = QStringLiteral("skip")}));
    EXPECT_EQ(card.pillText(), QStringLiteral("Åtkomst beviljad"));
    // A new reader on the same path finds the answer, so it reached the file and wasn't just kept
    // in the card.
    EXPECT_EQ(platform::PhotoAuthorizationFile(options().photoAccessFile).read(), PhotoAccessStatus::authorized);
}

// The wish to back up is saved even when the library can't be read: the settings go out, no
// question is asked and no pass starts.
TEST_F(PhotosViewModelsTest, TurningOnWithAccessDeniedSavesTheSettingButStartsNoPass) {
    storeAccess(PhotoAccessStatus::denied);
    PhotosBackupCardViewModel card(bed.manager().photos(), bed.manager().activity(), bed.manager(), options());
    card.setPhotosEnabled(true);
    EXPECT_FALSE(card.access()->asking());
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setPhotosSettings) == 1; }));
    // The zero below means something only after the work that follows the settings send has had
    // its turn; checked at once, a late start could slip by.
    bed.settle();
    EXPECT_EQ(bed.service.count(Kind::startPhotosBackup), 0);
    EXPECT_EQ(card.subtitle(), QStringLiteral("Väntar på åtkomst"));
    EXPECT_EQ(card.lower(), PhotosBackupCardViewModel::Lower::Notices);
}

// Starts with the switch on and an upload reported, so turning off has to cancel before it sends
// the settings. The scripted failure of that send then leads to a new read, which brings the
// switch back.
TEST_F(PhotosViewModelsTest, TurningOffDuringAnUploadCancelsFirstAndAFailedSendPutsTheSwitchBack) {
    bed.service.answerFor(Kind::getPhotosSettings,
                          response::PhotosSettings{.value = PhotosSettingsDTO{.enabled = true}});
    bed.finish(bed.manager().getPhotosSettings());
    PhotosBackupStateDTO uploading;
    uploading.kind = PhotosBackupStateDTO::Kind::uploading;
    bed.deliver(event::PhotosBackupStateChanged{.value = uploading});
    PhotosBackupCardViewModel card(bed.manager().photos(), bed.manager().activity(), bed.manager(), options());
    ASSERT_TRUE(card.enabled());
    EXPECT_TRUE(card.showsCancel());

    QSignalSpy changes(&card, &PhotosBackupCardViewModel::cardChanged);
    bed.service.answerFor(Kind::setPhotosSettings, EngineResponse::failure(QStringLiteral("database locked")));
    const qsizetype before = bed.service.commands.size();
    card.setPhotosEnabled(false);
    // The third read is the one after the failed send; SetUp made the first and this test's
    // opening the second.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::getPhotosSettings) == 3; }));
    bed.settle();
    EXPECT_EQ(sentAfter(before),
              (QList<Kind>{Kind::cancelPhotosBackup, Kind::setPhotosSettings, Kind::getPhotosSettings}));
    // Shown off at once, then back on when the service could not be told.
    EXPECT_TRUE(card.enabled());
    // One change for going off and one for coming back. The final enabled value alone wouldn't
    // show that the switch had ever moved.
    EXPECT_GE(changes.count(), 2);
}

// Two edits in a row show that each send starts from the settings shown at that moment: the second
// one changes icloudMode and still carries includeHidden as true from the first.
TEST_F(PhotosViewModelsTest, SettingsChangesKeepTheOtherFields) {
    bed.service.answerFor(
        Kind::getPhotosSettings,
        response::PhotosSettings{.value = PhotosSettingsDTO{.enabled = true,
                                                            .includeHidden = false,
                                                            .includeShared = true,
                                                            .icloudMode = QStringLiteral("download")}});
    bed.finish(bed.manager().getPhotosSettings());
    storeAccess(PhotoAccessStatus::authorized);
    PhotosSettingsViewModel section(bed.manager().photos(), bed.manager(), options());
    EXPECT_EQ(section.content(), PhotosSettingsViewModel::Content::Options);
    section.setIncludeHidden(true);
    // Each edit is waited for before the next, so the last command checked below is the second
    // send.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setPhotosSettings) == 1; }));
    section.setIcloudMode(QStringLiteral("skip"));
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setPhotosSettings) == 2; }));
    EXPECT_EQ(
        bed.service.commands.last(),
        EngineCommand(command::SetPhotosSettings{
            .enabled = true, .includeHidden = true, .includeShared = true, .icloudMode = QStringLiteral("skip")}));
    EXPECT_EQ(section.icloudMode(), QStringLiteral("skip"));
    section.setPhotosEnabled(false);
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setPhotosSettings) == 3; }));
    EXPECT_EQ(section.content(), PhotosSettingsViewModel::Content::Nothing);
    // This screen passes false for cancelRunningPass, so turning off sends the settings alone.
    EXPECT_EQ(bed.service.count(Kind::cancelPhotosBackup), 0);
}

// Follows a restore from the choice of folder through a start, a refused start and its dismissal
// to the text of a finished run.
TEST_F(PhotosViewModelsTest, TheRestoreSendsTheChosenExportFolderAndShowsARefusal) {
    PhotosRestoreViewModel restore(bed.manager().photos(), bed.manager().activity(), bed.manager());
    EXPECT_FALSE(restore.startEnabled());
    // This URL names no local file, so the choice is ignored and the name stays empty.
    restore.chooseFolder(QUrl(QStringLiteral("https://example.test/x")));
    EXPECT_TRUE(restore.destinationName().isEmpty());
    // The trailing slash checks two things: the name is still the last part, Bilder 2026, and the
    // path sent below ends without a slash.
    restore.chooseFolder(QUrl::fromLocalFile(QStringLiteral("/home/u/Export/Bilder 2026/")));
    EXPECT_EQ(restore.destinationName(), QStringLiteral("Bilder 2026"));
    EXPECT_TRUE(restore.startEnabled());
    restore.start();
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::startPhotosRestore) == 1; }));
    EXPECT_EQ(
        bed.service.commands.last(),
        EngineCommand(command::StartPhotosRestore{.destinationRoot = QStringLiteral("/home/u/Export/Bilder 2026")}));

    QSignalSpy blocked(&restore, &PhotosRestoreViewModel::blockedMessageChanged);
    bed.service.answerFor(Kind::startPhotosRestore, EngineResponse::failure(QStringLiteral("Ingen Photos-backup")));
    restore.start();
    // Waits for the signal, since a count of start commands would show only that the second one
    // was sent, not that its refusal came back.
    ASSERT_TRUE(bed.pumpUntil([&] { return blocked.count() == 1; }));
    EXPECT_EQ(restore.blockedMessage(), QStringLiteral("Ingen Photos-backup"));
    restore.dismissBlockedMessage();
    EXPECT_TRUE(restore.blockedMessage().isEmpty());

    PhotosRestoreStateDTO done;
    done.kind = PhotosRestoreStateDTO::Kind::done;
    done.filesWritten = 12;
    // The finished state comes as a service event, not as the reply to start; its 12 written files
    // are the 12 in the text.
    bed.deliver(event::PhotosRestoreStateChanged{.value = done});
    EXPECT_EQ(restore.statusText(), QStringLiteral("Klart — 12 filer"));
}

}  // namespace photos_view_models_test
}  // namespace quillborn::ui
