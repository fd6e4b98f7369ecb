// The Photos screens' rule tables.

#include "ui/components/testing/qt_printers.h"
#include "ui/photos/photos_card.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace photos_presenters_test {

using Access = PhotoAccessStatus;
using PassKind = PhotosBackupStateDTO::Kind;
using NoticeKind = PhotosNoticeKind;

// A fixed now, so the relative times below come out the same on each run.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0));

// Sets the switch alone; the other fields keep their defaults, which the section test relies on
// for the iCloud mode.
PhotosSettingsDTO on() {
    return PhotosSettingsDTO{.enabled = true};
}

PhotosBackupStateDTO pass(PassKind kind) {
    PhotosBackupStateDTO state;
    state.kind = kind;
    return state;
}

// Entries share one identifier, yet the tests expect counts of 2 and 7: the card counts entries,
// not distinct photos.
app::PhotosFailureEntry failure(QString kind) {
    app::PhotosFailureEntry entry;
    entry.kind = std::move(kind);
    entry.localIdentifier = QStringLiteral("a.jpg");
    return entry;
}

TEST(PhotosCardTest, PillsFollowTheAccess) {
    EXPECT_FALSE(permissionPill(Access::notDetermined).visible);
    EXPECT_EQ(permissionPill(Access::authorized).text, QStringLiteral("Åtkomst beviljad"));
    EXPECT_EQ(permissionPill(Access::limited).symbol, QStringLiteral("eye.fill"));
    // Compares the whole pill, so the Critical tone checked next for denied holds for restricted
    // too.
    EXPECT_EQ(permissionPill(Access::restricted), permissionPill(Access::denied));
    EXPECT_EQ(permissionPill(Access::denied).tone, Theme::Critical);
}

TEST(PhotosCardTest, SubtitlesButtonsAndTheLowerPartByState) {
    PhotosBackupStateDTO uploading = pass(PassKind::uploading);
    PhotosBackupStateDTO sending = uploading;
    sending.isTransferring = true;
    sending.assetsTotal = 10;
    sending.assetsProcessed = 4;
    PhotosBackupStateDTO comparing = uploading;
    // False is not the same as unset: the unset flag gives "Säkerhetskopierar…", true gives
    // "Laddar upp…" and false gives "Jämför bilder med servern…", so the field has to keep three
    // states.
    comparing.isTransferring = false;
    PhotosStatusDTO counted{.totalAssets = 1234, .footprintBytes = 0};
    // Three hours are 10800 seconds before kNow, which the subtitle gives as "Senast för 3 tim
    // sedan" after the count.
    PhotosStatusDTO recent{.totalAssets = 1234, .footprintBytes = 0, .lastRunAt = kNow.addSecs(-3 * 3600)};

    // Fields left out of a row keep their defaults. The rows fix an order of precedence: a running
    // pass shows progress and cancel and hides the options, even when access is denied. Without a
    // pass, denied access replaces the count in the subtitle and hides the options, while limited
    // access adds a notice but keeps them.
    const struct {
        const char* name;
        PhotosCardInputs in;
        QString subtitle;
        bool pill;
        bool options;
        bool cancel;
        PhotosCard::Lower lower;
    } cases[] = {
        {"settings absent",
         {},
         "Säkerhetskopiera hela ditt iCloud-bibliotek via daemonen",
         false,
         false,
         false,
         PhotosCard::Lower::None},
        {"on, never asked",
         {.settings = on()},
         "Säkerhetskopieras tillsammans med dina filer",
         false,
         false,
         false,
         PhotosCard::Lower::None},
        {"on, status",
         {.settings = on(), .status = counted, .access = Access::authorized},
         "1\u00a0234 bilder",
         true,
         true,
         false,
         PhotosCard::Lower::None},
        {"on, status with a last run",
         {.settings = on(), .status = recent, .access = Access::authorized},
         "1\u00a0234 bilder · Senast för 3 tim sedan",
         true,
         true,
         false,
         PhotosCard::Lower::None},
        {"denied",
         {.settings = on(), .status = counted, .access = Access::denied},
         "Väntar på åtkomst",
         true,
         false,
         false,
         PhotosCard::Lower::Notices},
        {"limited",
         {.settings = on(), .access = Access::limited},
         "Säkerhetskopieras tillsammans med dina filer",
         true,
         true,
         false,
         PhotosCard::Lower::Notices},
        {"uploading, no flag",
         {.settings = on(), .state = uploading, .access = Access::authorized},
         "Säkerhetskopierar…",
         true,
         false,
         true,
         PhotosCard::Lower::Progress},
        {"sending",
         {.settings = on(), .state = sending, .access = Access::denied},
         "Laddar upp…",
         true,
         false,
         true,
         PhotosCard::Lower::Progress},
        {"comparing",
         {.settings = on(), .state = comparing},
         "Jämför bilder med servern…",
         false,
         false,
         true,
         PhotosCard::Lower::Progress},
        {"enumerating",
         {.settings = on(), .state = pass(PassKind::enumerating)},
         "Letar igenom biblioteket…",
         false,
         false,
         true,
         PhotosCard::Lower::Progress},
        {"writing",
         {.settings = on(), .state = pass(PassKind::writingManifest)},
         "Säkerhetskopierar…",
         false,
         false,
         true,
         PhotosCard::Lower::Progress},
    };
    // The row's name goes into the message, since a failure's line number is the same for all
    // rows.
    for (const auto& c : cases) {
        const PhotosCard card = photosCard(c.in, kNow);
        EXPECT_EQ(card.subtitle, c.subtitle) << c.name;
        EXPECT_EQ(card.pill.visible, c.pill) << c.name;
        EXPECT_EQ(card.showsOptions, c.options) << c.name;
        EXPECT_EQ(card.showsCancel, c.cancel) << c.name;
        EXPECT_EQ(card.lower, c.lower) << c.name;
    }

    PhotosCardInputs fast{.settings = on(), .state = sending, .photosBytesPerSecond = 1000};
    EXPECT_TRUE(photosCard(fast, kNow).rateText.isEmpty());
    // 1500 bytes is 1.5 KB at 1000 bytes to the KB and shows as a whole 2; at 1024 it would be
    // nearer 1.
    fast.photosBytesPerSecond = 1500;
    EXPECT_EQ(photosCard(fast, kNow).rateText, QStringLiteral("2 KB/s"));
    // 4 of 10 assets is 0.4. The progress is optional, so it may be dereferenced only for a state
    // that has one.
    EXPECT_DOUBLE_EQ(*photosCard(fast, kNow).progress, 0.4);
    EXPECT_EQ(photosCard(fast, kNow).countsLine, QStringLiteral("4 / 10 bilder · 0 nya · 0 deduppade"));
    // The speed stays at 1500, so the empty rate comes from the phase and not from the number.
    fast.state = pass(PassKind::enumerating);
    EXPECT_TRUE(photosCard(fast, kNow).rateText.isEmpty());
    EXPECT_FALSE(photosCard(fast, kNow).progress);
}

TEST(PhotosCardTest, FailureNoticesCountWhatAFinishedPassLeftBehind) {
    PhotosBackupStateDTO done = pass(PassKind::done);
    done.failedAssets = 5;
    done.skippedCloudOnly = 2;
    const QList<app::PhotosFailureEntry> two = {failure("readFailed"), failure("readFailed")};
    QList<app::PhotosFailureEntry> seven(7, failure("readFailed"));

    // Of the 5 failed, the 2 escalated ones get their own notice, so the plain one shows 5 - 2 = 3
    // and none is counted twice. The cloud-only skips come last.
    PhotosCard card = photosCard({.settings = on(), .state = done, .escalatedFailures = two}, kNow);
    ASSERT_EQ(card.notices.size(), 3);
    EXPECT_EQ(card.notices[0], (PhotosNoticeSpec{NoticeKind::PersistentFailed, 2, false, true}));
    EXPECT_EQ(card.notices[1], (PhotosNoticeSpec{NoticeKind::Failed, 3}));
    EXPECT_EQ(card.notices[2], (PhotosNoticeSpec{NoticeKind::Skip, 2}));

    // 7 escalated against 5 failed would give -2, so the plain notice drops out. The spec's first
    // flag is now true, for a list that is longer and no longer of one kind.
    seven[3].kind = QStringLiteral("uploadFailed");
    card = photosCard({.settings = on(), .state = done, .escalatedFailures = seven}, kNow);
    ASSERT_EQ(card.notices.size(), 2);  // never a negative count
    EXPECT_EQ(card.notices[0], (PhotosNoticeSpec{NoticeKind::PersistentFailed, 7, true, true}));

    // Persistent failures show with Photos off and after a failed pass; the
    // counts of a failed pass do not.
    PhotosBackupStateDTO failed = pass(PassKind::failed);
    // Counted as in a done pass, 9 would add a notice of 9 - 2 = 7; the size of one below shows
    // that it is passed over.
    failed.failedAssets = 9;
    card = photosCard({.state = failed, .escalatedFailures = two}, kNow);
    EXPECT_EQ(card.notices.size(), 1);
    // An access notice hides the failure notices.
    card = photosCard({.settings = on(), .state = done, .escalatedFailures = two, .access = Access::limited}, kNow);
    ASSERT_EQ(card.notices.size(), 1);
    EXPECT_EQ(card.notices[0].kind, NoticeKind::Limited);
}

TEST(PhotosSettingsSectionTest, ContentFollowsTheSwitchAndTheAccess) {
    using Content = PhotosSettingsSection::Content;
    // Absent settings are decided before the access: even a denied one yields no content and no
    // pill.
    EXPECT_EQ(photosSettingsSection(std::nullopt, std::nullopt, Access::denied, kNow).content, Content::Nothing);
    EXPECT_FALSE(photosSettingsSection(std::nullopt, std::nullopt, Access::denied, kNow).pill.visible);
    EXPECT_EQ(photosSettingsSection(PhotosSettingsDTO{}, std::nullopt, Access::authorized, kNow).content,
              Content::Nothing);
    EXPECT_EQ(photosSettingsSection(on(), std::nullopt, Access::restricted, kNow).content, Content::Denied);
    const PhotosSettingsSection limited = photosSettingsSection(on(), std::nullopt, Access::limited, kNow);
    EXPECT_EQ(limited.content, Content::Options);
    EXPECT_TRUE(limited.showsLimitedNotice);
    // The options do not wait for the status; its line stays empty until there is one.
    EXPECT_TRUE(limited.statusLine.isEmpty());

    PhotosSettingsDTO skip = on();
    skip.icloudMode = QStringLiteral("skip");
    // At 10^9 bytes to the GB this is 2.5, written with a decimal comma; at 2^30 it would be about
    // 2.3.
    const PhotosStatusDTO status{.totalAssets = 1234, .footprintBytes = 2'500'000'000};
    const PhotosSettingsSection options = photosSettingsSection(skip, status, Access::authorized, kNow);
    EXPECT_TRUE(options.icloudExplanation.startsWith(QStringLiteral("Säkerhetskopierar bara bilder")));
    EXPECT_EQ(options.statusLine, QStringLiteral("1\u00a0234 bilder · 2,5 GB"));
    // An unknown mode gets the same text as "skip", while the default mode left by on() gets the
    // one about fetching originals. An unrecognised string must therefore not be treated as the
    // default.
    skip.icloudMode = QStringLiteral("other");
    EXPECT_TRUE(photosSettingsSection(skip, status, Access::authorized, kNow)
                    .icloudExplanation.startsWith(QStringLiteral("Säkerhetskopierar bara bilder")));
    EXPECT_TRUE(photosSettingsSection(on(), status, Access::authorized, kNow)
                    .icloudExplanation.startsWith(QStringLiteral("Hämtar moln-original")));
}

TEST(PhotosRestoreTextsTest, StatusLinesByKind) {
    using Kind = PhotosRestoreStateDTO::Kind;
    // Idle has no text even with files written. An unset count reads as 0, a missing count of 0
    // adds no suffix, and a failure without a message says "okänt fel". An error message goes
    // through unchanged, tags included, so nothing here strips or escapes markup.
    const struct {
        Kind kind;
        std::optional<qint64> written;
        std::optional<qint64> missing;
        std::optional<QString> error;
        QString text;
    } cases[] = {{Kind::idle, 3, 0, std::nullopt, ""},
                 {Kind::fetchingManifest, std::nullopt, std::nullopt, std::nullopt, "Hämtar manifest…"},
                 {Kind::downloading, std::nullopt, std::nullopt, std::nullopt, "Återställer… 0 filer"},
                 {Kind::done, 12, 0, std::nullopt, "Klart — 12 filer"},
                 {Kind::done, 12, 3, std::nullopt, "Klart — 12 filer, 3 saknade"},
                 {Kind::failed, std::nullopt, std::nullopt, QStringLiteral("<b>disk</b> full"),
                  "Misslyckades: <b>disk</b> full"},
                 {Kind::failed, std::nullopt, std::nullopt, std::nullopt, "Misslyckades: okänt fel"}};
    for (const auto& c : cases) {
        PhotosRestoreStateDTO state;
        state.kind = c.kind;
        state.filesWritten = c.written;
        state.missingResources = c.missing;
        state.errorMessage = c.error;
        EXPECT_EQ(photosRestoreStatusText(state), c.text);
    }
    // The album figure is the length of the list, 1 here, and not the 3 photos in that album.
    PhotosRestorePreviewDTO preview{.totalAssets = 12345, .footprintBytes = 0, .albums = {{"Resor", 3}}};
    EXPECT_EQ(photosPreviewSummary(preview), QStringLiteral("12\u00a0345 bilder · 1 album"));
}

}  // namespace photos_presenters_test
}  // namespace quillborn::ui
