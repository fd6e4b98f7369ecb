// The guide's Photos card against the scripted service end: switching on
// asks for access when nobody was asked and sends the settings whatever the
// answer, keeping the other three values; the refused-access notice shows
// only while the backup is on; switching off asks nothing.

#include "app/testing/app_test_bed.h"
#include "platform/photo_authorization_file.h"
#include "ui/onboarding/photos_toggle_view_model.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace photos_toggle_test {

using app::AppTestBed;
using Kind = EngineCommand::Kind;
using Status = platform::PhotoAuthorizationStatus;

class PhotosToggleTest : public ::testing::Test {
protected:
    void SetUp() override { bed.subscribe(); }

    std::optional<command::SetPhotosSettings> lastSent() const {
        for (auto it = bed.service.commands.crbegin(); it != bed.service.commands.crend(); ++it) {
            if (const auto* sent = it->getIf<command::SetPhotosSettings>()) {
                return *sent;
            }
        }
        return std::nullopt;
    }

    AppTestBed bed;
    QString accessFile = bed.dir.filePath(QStringLiteral("photos-authorization"));
};

TEST_F(PhotosToggleTest, SwitchingOnAsksOnceThenSendsTheDefaultsWithPhotosOn) {
    PhotosToggleViewModel card(bed.manager().photos(), bed.manager(), accessFile);
    EXPECT_FALSE(card.photosOn());
    card.setPhotosEnabled(true);
    // Nobody was asked: the question waits for the user, nothing is sent.
    EXPECT_TRUE(card.access()->asking());
    EXPECT_EQ(bed.service.count(Kind::setPhotosSettings), 0);
    card.access()->answer(false);
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setPhotosSettings) == 1; }));
    const auto sent = lastSent();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->enabled);
    EXPECT_FALSE(sent->includeHidden);
    EXPECT_FALSE(sent->includeShared);
    EXPECT_EQ(sent->icloudMode, QStringLiteral("download"));
    EXPECT_TRUE(card.photosOn());
    EXPECT_TRUE(card.showsAccessNotice());

    // Off: the notice goes, and the access is left alone.
    card.setPhotosEnabled(false);
    EXPECT_FALSE(card.photosOn());
    EXPECT_FALSE(card.showsAccessNotice());
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setPhotosSettings) == 2; }));
    EXPECT_FALSE(card.access()->asking());
}

TEST_F(PhotosToggleTest, TheOtherSettingsStayAndAllowedAccessShowsNoNotice) {
    ASSERT_TRUE(platform::PhotoAuthorizationFile(accessFile).write(Status::limited));
    PhotosSettingsDTO stored;
    stored.includeHidden = true;
    stored.includeShared = true;
    stored.icloudMode = QStringLiteral("skip");
    bed.service.answerFor(Kind::getPhotosSettings, response::PhotosSettings{.value = stored});
    bed.finish(bed.manager().getPhotosSettings());

    PhotosToggleViewModel card(bed.manager().photos(), bed.manager(), accessFile);
    card.setPhotosEnabled(true);
    EXPECT_FALSE(card.access()->asking());
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setPhotosSettings) == 1; }));
    const auto sent = lastSent();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->enabled);
    EXPECT_TRUE(sent->includeHidden);
    EXPECT_TRUE(sent->includeShared);
    EXPECT_EQ(sent->icloudMode, QStringLiteral("skip"));
    EXPECT_FALSE(card.showsAccessNotice());
}

TEST_F(PhotosToggleTest, ARestrictedLibraryShowsTheNoticeOnceOn) {
    ASSERT_TRUE(platform::PhotoAuthorizationFile(accessFile).write(Status::restricted));
    PhotosToggleViewModel card(bed.manager().photos(), bed.manager(), accessFile);
    EXPECT_FALSE(card.showsAccessNotice());
    card.setPhotosEnabled(true);
    EXPECT_TRUE(card.showsAccessNotice());
}

}  // namespace photos_toggle_test
}  // namespace quillborn::ui
