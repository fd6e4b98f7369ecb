// Photos settings rows, the last run time, and the reserved server paths.

#include "persistence/photos_storage.h"
#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

#include <QTimeZone>

namespace quillborn {
namespace {

using Mode = PhotosSettings::ICloudMode;

// Goes through the database's settings calls, and reads or changes the user_settings rows directly
// where the stored text or a forced failure matters.
class PhotosSettingsStore : public testing::StateDBFixture {};

TEST_F(PhotosSettingsStore, NothingStoredReadsAsEverythingOffAndDownload) {
    EXPECT_EQ(await(db->photosSettings()), PhotosSettings{});
    // Checked by itself because the comparison above would still pass if the default mode in
    // PhotosSettings were changed.
    EXPECT_EQ(await(db->photosSettings()).icloudMode, Mode::download);
    EXPECT_EQ(await(db->photosLastRunAt()), std::nullopt);
}

// Each bit of the counter drives one option: 5 is binary 0101 and sets enabled and includeShared,
// with the mode left at download.
TEST_F(PhotosSettingsStore, EveryCombinationSurvivesARoundTrip) {
    for (int bits = 0; bits < 16; ++bits) {
        const PhotosSettings settings{.enabled = (bits & 1) != 0,
                                      .includeHidden = (bits & 2) != 0,
                                      .includeShared = (bits & 4) != 0,
                                      .icloudMode = (bits & 8) != 0 ? Mode::skip : Mode::download};
        await(db->setPhotosSettings(settings));
        EXPECT_EQ(await(db->photosSettings()), settings) << bits;
    }
    // The last round was 15 with every option on, so these rows must hold "skip" and "1".
    EXPECT_EQ(text("SELECT value FROM user_settings WHERE key = 'photos.icloudMode'"), "skip");
    EXPECT_EQ(text("SELECT value FROM user_settings WHERE key = 'photos.enabled'"), "1");
}

// Near misses such as "true", "01", " 1", "SKIP" and "skip " must read as off and download:
// matching is exact, with no trimming or case folding.
TEST_F(PhotosSettingsStore, OnlyTheWrittenVocabularyTurnsASettingOn) {
    const struct {
        const char* enabled;
        const char* mode;
        bool expectEnabled;
        Mode expectMode;
    } cases[] = {
        {"1", "skip", true, Mode::skip},        {"true", "SKIP", false, Mode::download},
        {"01", "skip ", false, Mode::download}, {" 1", "download", false, Mode::download},
        {"0", "", false, Mode::download},
    };
    // The rounds share the same two rows. The first turns both settings on, so each later one also
    // shows that an unknown text gives the default and not the value read before.
    for (const auto& c : cases) {
        await(db->setUserSetting("photos.enabled", c.enabled));
        await(db->setUserSetting("photos.icloudMode", c.mode));
        const PhotosSettings settings = await(db->photosSettings());
        EXPECT_EQ(settings.enabled, c.expectEnabled) << c.enabled;
        EXPECT_EQ(settings.icloudMode, c.expectMode) << c.mode;
    }
}

TEST_F(PhotosSettingsStore, AFailedWriteChangesNoneOfTheFourRows) {
    await(db->setPhotosSettings(
        {.enabled = true, .includeHidden = true, .includeShared = true, .icloudMode = Mode::skip}));
    // The trigger fires only on inserts, so the mode row is deleted below to make sure that
    // writing it needs one.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON user_settings WHEN NEW.key = 'photos.icloudMode' "
        "BEGIN SELECT RAISE(ABORT, 'no'); END");
    exec("DELETE FROM user_settings WHERE key = 'photos.icloudMode'");
    EXPECT_THROW(await(db->setPhotosSettings(PhotosSettings{})), SQLite::Exception);
    // The refused write would have turned enabled off; reading it as still on shows that nothing
    // of that write was kept. The four options cannot be compared as a whole here, because the
    // mode row was deleted by the test itself.
    EXPECT_TRUE(await(db->photosSettings()).enabled);
}

// An empty expectation means the text must be refused. "1." is accepted because one digit on
// either side of the point is enough, while "." has none and "1e" lacks its exponent digits.
// "1e400" is well formed but too large for a double, so it fails only at the conversion. "+12.0"
// needs its sign skipped first, as std::from_chars takes no plus.
TEST_F(PhotosSettingsStore, LastRunAtReadsOnlyFiniteDecimalText) {
    const struct {
        const char* stored;
        std::optional<qint64> expectMs;
    } cases[] = {
        {"1700000000.5", 1700000000500},
        {"1700000000", 1700000000000},
        {"-1.25", -1250},
        {"1.7e9", 1700000000000},
        {"+12.0", 12000},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {" 1700000000", std::nullopt},
        {"1700000000 ", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"-infinity", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1e400", std::nullopt},
        {"1.", 1000},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases) {
        await(db->setUserSetting("photos.lastRunAt", c.stored));
        const std::optional<QDateTime> read = await(db->photosLastRunAt());
        if (c.expectMs) {
            // Must stop the test on failure, since the next line dereferences the value.
            ASSERT_TRUE(read) << c.stored;
            EXPECT_EQ(read->toMSecsSinceEpoch(), *c.expectMs) << c.stored;
        } else {
            EXPECT_EQ(read, std::nullopt) << c.stored;
        }
    }
}

// A whole number of seconds gets ".0" appended, and a fraction has just the digits needed to read
// back the same double: 1700000000123 ms is stored as "1700000000.123".
TEST_F(PhotosSettingsStore, LastRunAtIsWrittenAsShortestDecimalSeconds) {
    await(db->setPhotosLastRunAt(QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc())));
    EXPECT_EQ(text("SELECT value FROM user_settings WHERE key = 'photos.lastRunAt'"), "1700000000.0");
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    await(db->setPhotosLastRunAt(at));
    EXPECT_EQ(text("SELECT value FROM user_settings WHERE key = 'photos.lastRunAt'"), "1700000000.123");
    // The trip through text and double keeps the millisecond.
    EXPECT_EQ(await(db->photosLastRunAt()), at);
}

TEST(PhotosStorage, NamesTheReservedFolderAndItsSettingKey) {
    EXPECT_EQ(PhotosStorage::flatFolderName(), ".quillborn-photos");
    // One dot, nine letters, a hyphen and six letters make 17.
    EXPECT_EQ(PhotosStorage::flatFolderName().size(), 17);
    EXPECT_EQ(PhotosStorage::flatFolderServerPath(), "/.quillborn-photos");
    EXPECT_EQ(PhotosStorage::folderIdSettingKey("C1"), "photosFolderId.C1");
}

// The folder matches exactly or when followed by a slash, so "/.quillborn-photosX" is not
// reserved. A manifest matches by its prefix, even with nothing after it, but a further slash
// rules it out. Letter case and the leading slash count, and the same name deeper in the tree is
// an ordinary path.
TEST(PhotosStorage, ReservedPathsAreTheFolderItsContentAndTopLevelManifests) {
    const struct {
        const char* path;
        bool reserved;
    } cases[] = {
        {"/.quillborn-photos", true},
        {"/.quillborn-photos/", true},
        {"/.quillborn-photos/ab12.jpg", true},
        {"/.quillborn-photos/a/b/c", true},
        {"/.quillborn-photos-manifest.C1.json", true},
        {"/.quillborn-photos-manifest.", true},
        {"/.quillborn-photos-manifest.C1.json/x", false},
        {"/.quillborn-photosX", false},
        {"/.Quillborn-photos", false},
        {"/Pictures/.quillborn-photos", false},
        {".quillborn-photos", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhotosStorage::isReservedServerPath(c.path), c.reserved) << c.path;
    }
}

}  // namespace
}  // namespace quillborn
