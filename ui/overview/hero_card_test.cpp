// The status card's rules, case by case.

#include "ui/overview/hero_card.h"

#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace hero_card_test {

using Action = HeroCard::Action;
using BackupKind = BackupRunStateDTO::Kind;
using RestoreKind = RestoreRunStateDTO::Kind;
using PhotosKind = PhotosBackupStateDTO::Kind;

// A fixed time passed in as the present makes the pause lengths exact, whatever the clock or time
// zone of the machine.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// The builders set only the kind. Counters, times and errors stay as the record's defaults unless
// a test fills them in, which is how the cases without a total or a duration are made.
BackupRunStateDTO backup(BackupKind kind) {
    BackupRunStateDTO state;
    state.kind = kind;
    return state;
}

RestoreRunStateDTO restore(RestoreKind kind) {
    RestoreRunStateDTO state;
    state.kind = kind;
    return state;
}

PhotosBackupStateDTO photos(PhotosKind kind) {
    PhotosBackupStateDTO state;
    state.kind = kind;
    return state;
}

// Selections are on so that a start is offered unless the test takes something away. Everything
// else keeps the defaults of HeroCardInputs: service reachable, network connected, no restore
// active and all rates 0.
HeroCardInputs inputs(std::optional<BackupRunStateDTO> b, std::optional<RestoreRunStateDTO> r = std::nullopt,
                      std::optional<PhotosBackupStateDTO> p = std::nullopt) {
    HeroCardInputs in;
    in.backup = std::move(b);
    in.restore = std::move(r);
    in.photos = std::move(p);
    in.hasSelections = true;
    return in;
}

// The name is printed with a failed expectation, since all the cases share one loop and the line
// number alone would not tell them apart.
struct Case {
    const char* name;
    HeroCardInputs in;
    QString symbol;
    Theme::Tone tone;
    QString title;
    QString subtitle;
    Action action;
};

TEST(HeroCardTest, ARunStepsThroughItsTitlesSymbolsAndActions) {
    BackupRunStateDTO working = backup(BackupKind::working);
    // 10 in total less 3 succeeded and 1 failed leaves the 6 expected in the title.
    working.totalEvents = 10;
    working.succeeded = 3;
    working.failed = 1;
    HeroCardInputs uploading = inputs(working);
    uploading.backupBytesPerSecond = 2'500'000;
    BackupRunStateDTO done = backup(BackupKind::done);
    // 3723 seconds is 3600 + 120 + 3, so each of the three units appears in the expected words.
    done.durationSeconds = 3723;
    HeroCardInputs offline = inputs(backup(BackupKind::idle));
    offline.isNetworkConnected = false;

    const Case cases[] = {
        {"nothing reported yet", inputs(std::nullopt), "icloud.and.arrow.up", Theme::Neutral, "Redo",
         "Väntar på anslutning", Action::StartBackup},
        {"idle", inputs(backup(BackupKind::idle)), "icloud.and.arrow.up", Theme::Neutral, "Redo att säkerhetskopiera",
         "Automatisk backup var 12:e timme", Action::StartBackup},
        {"idle offline", offline, "wifi.slash", Theme::Caution, "Ingen nätverksanslutning",
         "Automatisk backup var 12:e timme", Action::StartBackup},
        {"indexing", inputs(backup(BackupKind::indexing)), "arrow.triangle.2.circlepath", Theme::Info, "Indexerar…",
         "Analyserar ändringar…", Action::ControlBackup},
        {"working", uploading, "arrow.triangle.2.circlepath", Theme::Info, "Säkerhetskopierar — 6 kvar",
         "Laddar upp — 2.5 MB/s", Action::ControlBackup},
        {"working without a total", inputs(backup(BackupKind::working)), "arrow.triangle.2.circlepath", Theme::Info,
         "Säkerhetskopierar…", "Laddar upp…", Action::ControlBackup},
        {"done", inputs(done), "checkmark.icloud", Theme::Positive, "Allt är säkrat",
         "Slutförd på 1 timme, 2 minuter, 3 sekunder", Action::StartBackup},
        {"done without a duration", inputs(backup(BackupKind::done)), "checkmark.icloud", Theme::Positive,
         "Allt är säkrat", "Slutförd", Action::StartBackup},
    };
    for (const Case& c : cases) {
        const HeroCard card = heroCard(c.in, kNow);
        EXPECT_EQ(card.symbol, c.symbol) << c.name;
        EXPECT_EQ(card.tone, c.tone) << c.name;
        EXPECT_EQ(card.title, c.title) << c.name;
        EXPECT_EQ(card.subtitle, c.subtitle) << c.name;
        EXPECT_EQ(card.action, c.action) << c.name;
    }
    EXPECT_DOUBLE_EQ(*heroCard(uploading, kNow).progress, 0.3);  // failed events do not advance the bar
    // Indexing counts as running but has no share to show, so there must be no bar at all, which
    // is different from a bar at 0.
    EXPECT_FALSE(heroCard(inputs(backup(BackupKind::indexing)), kNow).progress);
}

TEST(HeroCardTest, AServiceThatCannotBeReachedIsSaidFirstAndOffersNoStart) {
    BackupRunStateDTO working = backup(BackupKind::working);
    working.totalEvents = 10;
    // Whatever it last reported: nothing of it runs any more, or can be told to.
    for (HeroCardInputs in : {inputs(std::nullopt), inputs(backup(BackupKind::done)), inputs(working),
                              inputs(backup(BackupKind::idle), restore(RestoreKind::downloading)),
                              inputs(std::nullopt, std::nullopt, photos(PhotosKind::uploading))}) {
        // The loop variable is a copy, so each set of inputs can be made unreachable here while
        // the rest of its report stays in place. The list covers no report, a finished run and one
        // running case each for backup, restore and Photos.
        in.serviceReachable = false;
        const HeroCard card = heroCard(in, kNow);
        EXPECT_EQ(card.symbol, QStringLiteral("exclamationmark.triangle"));
        EXPECT_EQ(card.tone, Theme::Caution);
        EXPECT_EQ(card.title, QStringLiteral("Bakgrundstjänsten kan inte nås"));
        EXPECT_EQ(card.subtitle, QStringLiteral("Försöker ansluta igen…"));
        EXPECT_EQ(card.action, Action::StartBackup);
        EXPECT_FALSE(card.startEnabled);
        EXPECT_FALSE(card.running);
        EXPECT_FALSE(card.progress);
    }
    // The counterpart: the same finished backup with the service reachable does offer a start, so
    // the refusals above come from serviceReachable and not from the inputs.
    EXPECT_TRUE(heroCard(inputs(backup(BackupKind::done)), kNow).startEnabled);
}

// The symbol and the action follow the running flag, which includes a paused restore, while the
// title and the subtitle have no rule for that kind and fall through to the backup. This pins the
// mix, so a change that unifies the rules will fail here.
TEST(HeroCardTest, APausedRestoreOverADoneBackupShowsTheRestoreSymbolAndTheBackupsWords) {
    RestoreRunStateDTO paused = restore(RestoreKind::paused);
    paused.pausedUntil = kNow.addSecs(600);
    // A total is given so that the missing bar is explained by the pause and not by a missing
    // count.
    paused.totalFiles = 10;
    const HeroCard card = heroCard(inputs(backup(BackupKind::done), paused), kNow);
    EXPECT_EQ(card.symbol, QStringLiteral("arrow.triangle.2.circlepath"));
    EXPECT_EQ(card.tone, Theme::Info);
    EXPECT_EQ(card.title, QStringLiteral("Allt är säkrat"));
    EXPECT_EQ(card.subtitle, QStringLiteral("Slutförd"));
    EXPECT_EQ(card.action, Action::ControlRestore);
    EXPECT_TRUE(card.paused);
    EXPECT_EQ(card.pausedUntil, paused.pausedUntil);
    EXPECT_FALSE(card.progress);
}

TEST(HeroCardTest, APauseCountsWholeMinutesRoundedUp) {
    // One second past a whole minute rounds up, so 61 gives 2, while exactly 60 gives 1. An end
    // time already passed, as with -30, stays at 0 instead of going negative. No end time drops
    // the number altogether.
    const struct {
        std::optional<qint64> secondsLeft;
        QString title;
    } cases[] = {{61, "Pausad 2 min"}, {60, "Pausad 1 min"},  {1, "Pausad 1 min"},
                 {0, "Pausad 0 min"},  {-30, "Pausad 0 min"}, {std::nullopt, "Pausad"}};
    for (const auto& c : cases) {
        BackupRunStateDTO paused = backup(BackupKind::paused);
        if (c.secondsLeft) {
            paused.pausedUntil = kNow.addSecs(*c.secondsLeft);
        }
        const HeroCard card = heroCard(inputs(paused), kNow);
        EXPECT_EQ(card.title, c.title);
        EXPECT_EQ(card.symbol, QStringLiteral("pause.circle"));
        EXPECT_EQ(card.subtitle, QStringLiteral("Automatisk backup var 12:e timme"));
    }
}

TEST(HeroCardTest, RestoresFailuresRatesAndPhotosTakeTheirTurn) {
    RestoreRunStateDTO downloading = restore(RestoreKind::downloading);
    downloading.totalFiles = 5;
    // 4 downloaded and 2 skipped make 6 of 5. The title must say 0 left, and the share of 1.2 must
    // be cut to the full bar checked at the end of the test.
    downloading.downloaded = 4;
    downloading.skipped = 2;  // more than the total: none left, never fewer
    HeroCardInputs restoring = inputs(backup(BackupKind::done), downloading);
    // Just above the limit: 1001 is shown, as 1 KB/s, while the 1000 used for slowUpload below is
    // not.
    restoring.restoreBytesPerSecond = 1001;
    HeroCardInputs slowUpload = inputs(backup(BackupKind::working));
    slowUpload.backupBytesPerSecond = 1000;

    BackupRunStateDTO unknown = backup(BackupKind::failed);
    // The unknown code is set without a message, which leads to the generic text. The next record
    // has a message and no code, which leads to the message itself.
    unknown.errorCode = EngineErrorCode::unknown;
    BackupRunStateDTO message = backup(BackupKind::failed);
    // The tags must come through unchanged: the card neither strips nor escapes the service's
    // text.
    message.errorMessage = QStringLiteral("<b>Disken</b> är full");

    // False for isTransferring selects the comparing title. 10 less 4 leaves 6, and 4 of 10 puts
    // the bar at 0.4. The deduplicated count is left unset and so reads 0.
    PhotosBackupStateDTO comparing = photos(PhotosKind::uploading);
    comparing.isTransferring = false;
    comparing.assetsTotal = 10;
    comparing.assetsProcessed = 4;
    comparing.resourcesUploaded = 3;
    // A finished backup does not count as running, so the pass is still alone and takes over the
    // card from it.
    HeroCardInputs photosAlone = inputs(backup(BackupKind::done), std::nullopt, comparing);
    photosAlone.photosBytesPerSecond = 2000;
    // The same counters with the flag turned on, so only the verb in the title differs. No rate is
    // set for this one, so its second line is the counts alone.
    PhotosBackupStateDTO sending = comparing;
    sending.isTransferring = true;
    PhotosBackupStateDTO unflagged = comparing;
    // Clearing the flag gives the neutral title, and clearing the total removes the number left.
    // The counts line still prints the missing total as 0.
    unflagged.isTransferring.reset();
    unflagged.assetsTotal.reset();

    const struct {
        const char* name;
        HeroCardInputs in;
        QString title;
        QString subtitle;
    } cases[] = {
        {"restore downloading", restoring, "Återställer — 0 kvar", "Laddar ned — 1 KB/s"},
        {"restore fetching", inputs(std::nullopt, restore(RestoreKind::fetchingFileList)), "Återställning pågår…",
         "Återställning pågår…"},
        {"rate of exactly 1000", slowUpload, "Säkerhetskopierar…", "Laddar upp…"},
        {"unknown failure", inputs(unknown), "Säkerhetskopiering misslyckades", "Okänt fel"},
        {"failure message as sent", inputs(message), "Säkerhetskopiering misslyckades", "<b>Disken</b> är full"},
        {"photos comparing", photosAlone, "Jämför bilder — 6 kvar",
         "Laddar upp — 2 KB/s · 4 / 10 bilder · 3 nya · 0 deduppade"},
        {"photos sending", inputs(std::nullopt, std::nullopt, sending), "Laddar upp bilder — 6 kvar",
         "4 / 10 bilder · 3 nya · 0 deduppade"},
        {"photos without flag or total", inputs(std::nullopt, std::nullopt, unflagged), "Säkerhetskopierar bilder…",
         "4 / 0 bilder · 3 nya · 0 deduppade"},
        {"photos enumerating", inputs(std::nullopt, std::nullopt, photos(PhotosKind::enumerating)),
         "Förbereder bilder…", "Letar igenom biblioteket…"},
        {"photos writing", inputs(std::nullopt, std::nullopt, photos(PhotosKind::writingManifest)), "Slutför bilder…",
         "Skriver manifest…"},
    };
    for (const auto& c : cases) {
        const HeroCard card = heroCard(c.in, kNow);
        EXPECT_EQ(card.title, c.title) << c.name;
        EXPECT_EQ(card.subtitle, c.subtitle) << c.name;
    }
    EXPECT_DOUBLE_EQ(*heroCard(restoring, kNow).progress, 1.0);
    EXPECT_EQ(heroCard(photosAlone, kNow).symbol, QStringLiteral("photo.stack.fill"));
    EXPECT_EQ(heroCard(photosAlone, kNow).action, Action::CancelPhotos);
    EXPECT_DOUBLE_EQ(*heroCard(photosAlone, kNow).progress, 0.4);
    EXPECT_EQ(heroCard(inputs(backup(BackupKind::failed)), kNow).symbol, QStringLiteral("exclamationmark.icloud"));
}

TEST(HeroCardTest, APhotosPassDuringABackupShowsTheBackupAndTheStartFollowsSelectionsAndRestores) {
    PhotosBackupStateDTO pass = photos(PhotosKind::uploading);
    // The backup is only indexing and has no counts yet, but it still wins over a Photos pass that
    // is uploading.
    const HeroCard during = heroCard(inputs(backup(BackupKind::indexing), std::nullopt, pass), kNow);
    EXPECT_EQ(during.title, QStringLiteral("Indexerar…"));
    EXPECT_EQ(during.action, Action::ControlBackup);

    HeroCardInputs noSelections = inputs(backup(BackupKind::idle));
    noSelections.hasSelections = false;
    EXPECT_FALSE(heroCard(noSelections, kNow).startEnabled);
    HeroCardInputs photosRestore = inputs(backup(BackupKind::idle));
    // Only the flag is set and in.restore stays empty, as for a Photos restore. The flag alone
    // must be enough to block the start.
    photosRestore.isRestoreActive = true;
    EXPECT_FALSE(heroCard(photosRestore, kNow).startEnabled);
    EXPECT_TRUE(heroCard(inputs(backup(BackupKind::idle)), kNow).startEnabled);
    HeroCardInputs offline = inputs(backup(BackupKind::idle));
    offline.isNetworkConnected = false;
    // Being offline changes the idle symbol and title but does not take the start away.
    EXPECT_TRUE(heroCard(offline, kNow).startEnabled);
}

}  // namespace hero_card_test
}  // namespace quillborn::ui
