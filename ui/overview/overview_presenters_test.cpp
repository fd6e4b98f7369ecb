// The Overview's smaller rule tables: the chart's geometry, the tiles, the
// recent files, the history's timeline and rows, and the item lists.

#include "ui/components/testing/qt_printers.h"
#include "ui/overview/history_timeline.h"
#include "ui/overview/recent_files.h"
#include "ui/overview/sparkline.h"
#include "ui/overview/stat_tiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quillborn::ui {
namespace overview_presenters_test {

// The history tests' fixed present: fileRun and photosPass count their dates back from it and the
// row functions get it as the current time, so an age such as "5 min sen" is the same whenever the
// tests run.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0));

TEST(SparklineTest, PointsScaleToTheLargestSampleOverAZeroBaseline) {
    // A height of 40 keeps 2 free above and below the line, so a sample lands at y = 38 - 36 *
    // sample / largest: 0 gives 38 and the largest gives 2.
    const QSizeF size(300, 40);
    // A line needs two samples and one of them above zero. An empty list, a lone sample and a run
    // of zeros all give no points, so there is never a scale with a largest sample of 0.
    EXPECT_TRUE(sparklinePoints({}, size).isEmpty());
    EXPECT_TRUE(sparklinePoints({500}, size).isEmpty());
    EXPECT_TRUE(sparklinePoints({0, 0, 0}, size).isEmpty());
    EXPECT_EQ(sparklinePoints({0, 100}, size), (QList<QPointF>{{0, 38}, {300, 2}}));
    // Equal samples are all the largest one, so a steady rate draws a flat line at the top, not in
    // the middle.
    EXPECT_EQ(sparklinePoints({7, 7}, size), (QList<QPointF>{{0, 2}, {300, 2}}));

    // The fill is the line carried down to the bottom edge: elements 0 and 1 are the two points, 2
    // and 3 the corners at the full height of 40, below the line's own lowest y of 38, and a fifth
    // element ends the outline.
    const QPainterPath fill = sparklineFill(sparklinePoints({0, 100}, size), size);
    ASSERT_EQ(fill.elementCount(), 5);
    EXPECT_EQ(QPointF(fill.elementAt(2)), QPointF(300, 40));
    EXPECT_EQ(QPointF(fill.elementAt(3)), QPointF(0, 40));
    EXPECT_TRUE(sparklineLine({}).isEmpty());

    // Samples spread over the whole width in n - 1 equal steps. Sixty samples have 59 gaps, so a
    // width of 59 * 4 = 236 gives a step of 4 and puts the last point on the right edge.
    const QList<QPointF> sixty = sparklinePoints(QList<double>(60, 1.0), QSizeF(59 * 4, 40));
    ASSERT_EQ(sixty.size(), 60);
    EXPECT_DOUBLE_EQ(sixty[1].x(), 4);
    EXPECT_DOUBLE_EQ(sixty.last().x(), 59 * 4);
}

TEST(StatTilesTest, StorageColoursWarnAboveSeventyAndNinetyPercent) {
    // The limits are strict: exactly 70 and exactly 90 percent keep the calmer tone, and 71 and 91
    // move on. A total of 0 is settled without dividing: nothing used is an empty bar, while
    // anything used against it counts as full and critical.
    const struct {
        qint64 used;
        qint64 total;
        Theme::Tone tone;
        double fraction;
    } cases[] = {{0, 0, Theme::Storage, 0},       {1, 0, Theme::Critical, 1},     {70, 100, Theme::Storage, 0.7},
                 {71, 100, Theme::Caution, 0.71}, {90, 100, Theme::Caution, 0.9}, {91, 100, Theme::Critical, 0.91}};
    for (const auto& c : cases) {
        const StorageTile tile = storageTile({.used = c.used, .usedBackup = 0, .total = c.total, .available = 0});
        EXPECT_EQ(tile.barTone, c.tone) << c.used << "/" << c.total;
        EXPECT_DOUBLE_EQ(tile.usedFraction, c.fraction) << c.used << "/" << c.total;
    }
    const StorageTile tile =
        storageTile({.used = 3 << 30, .usedBackup = 1536LL << 20, .total = 10LL << 30, .available = 7LL << 30});
    // Storage counts in powers of 1024: 1536 << 20 bytes are 1.5 * 2^30 and read "1,5 GB", where
    // powers of 1000 would give 1,6. Whole amounts drop the decimal, as in "7 GB".
    EXPECT_EQ(tile.usedBackupText, QStringLiteral("1,5 GB"));
    EXPECT_EQ(tile.caption, QStringLiteral("7 GB ledigt av 10 GB"));
    EXPECT_EQ(unknownStorageTile().value, QStringLiteral("—"));
}

TEST(StatTilesTest, LastBackupRegistrationAndPhotosTilesFollowTheirStates) {
    // Ten items have succeeded in every state built here and the total is absent unless given, so
    // a case can tell which of the two figures the tile prints.
    auto backup = [](BackupRunStateDTO::Kind kind, std::optional<qint64> total = std::nullopt) {
        BackupRunStateDTO state;
        state.kind = kind;
        state.totalEvents = total;
        state.succeeded = 10;
        return std::optional(state);
    };
    using B = BackupRunStateDTO::Kind;
    // The figures matter only once a run is done: a total of 0 means there was nothing to send and
    // reads "Säkrad", while a total of 12 prints the 10 that succeeded, not the 12. No state at
    // all is a neutral dash.
    const struct {
        std::optional<BackupRunStateDTO> state;
        QString value;
        Theme::Tone tone;
    } backups[] = {{std::nullopt, "—", Theme::Neutral},
                   {backup(B::idle), "Väntar", Theme::Caution},
                   {backup(B::working), "Pågår…", Theme::Info},
                   {backup(B::paused), "Pausad", Theme::Accent},
                   {backup(B::done, 0), "Säkrad", Theme::Positive},
                   {backup(B::done, 12), "10 objekt", Theme::Positive},
                   {backup(B::failed), "Misslyckades", Theme::Critical}};
    for (const auto& c : backups) {
        EXPECT_EQ(lastBackupTile(c.state).value, c.value);
        EXPECT_EQ(lastBackupTile(c.state).tone, c.tone) << c.value.toStdString();
    }

    using R = app::AccountState::RegistrationKind;
    EXPECT_EQ(registrationTile(R::Unknown).value, QStringLiteral("Laddar…"));
    EXPECT_EQ(registrationTile(R::Idle).value, QStringLiteral("Ej registrerad"));
    EXPECT_EQ(registrationTile(R::Loading).value, QStringLiteral("Kontrollerar…"));
    EXPECT_EQ(registrationTile(R::Ready).tone, Theme::Positive);
    EXPECT_EQ(registrationTile(R::Error).value, QStringLiteral("Fel"));

    // One pass and one status serve the photos checks below; only the pass's kind changes between
    // them, which shows that the kind picks the source of the figures.
    PhotosBackupStateDTO pass;
    pass.kind = PhotosBackupStateDTO::Kind::uploading;
    pass.assetsProcessed = 1200;
    pass.assetsTotal = 34567;
    PhotosStatusDTO status;
    status.totalAssets = 1234;
    // With photos backup off there is no tile at all, even while a pass is uploading.
    EXPECT_FALSE(photosTile(false, pass, status));
    EXPECT_EQ(photosTile(true, pass, status)->title, QStringLiteral("Bilder säkerhetskopieras"));
    EXPECT_EQ(photosTile(true, pass, status)->value, QStringLiteral("1\u00a0200 / 34\u00a0567"));
    pass.kind = PhotosBackupStateDTO::Kind::done;
    // Outside an upload the value is the library's total from the status, 1234 here, and the
    // pass's own 1200 and 34567 are ignored. Without a status there is nothing to show but the
    // dash.
    EXPECT_EQ(photosTile(true, pass, status)->value, QStringLiteral("1\u00a0234"));
    EXPECT_EQ(photosTile(true, pass, std::nullopt)->value, QStringLiteral("—"));
}

TEST(StatTilesTest, AGoneSelectionCountsAsAFolderAndASingleFileAsAFile) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Bilder"));
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    // Opening for writing is what creates the file. If it were missing, notes.txt would count as a
    // folder like "gone" does, and the result would be 3 and 0.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(countSelections({}), (SelectionCounts{0, 0}));
    // The counts are folders first, then files: "Bilder" and the path that does not exist make 2,
    // notes.txt makes 1.
    EXPECT_EQ(countSelections({dir.filePath(QStringLiteral("Bilder")), dir.filePath(QStringLiteral("notes.txt")),
                               dir.filePath(QStringLiteral("gone"))}),
              (SelectionCounts{2, 1}));
}

TEST(RecentFilesTest, NewestFirstOrAPlaceholderWithTheBytesSoFar) {
    using Kind = RecentFilesCard::Kind;
    // Paths come oldest first and the rows turn them round, so the last path given heads the card.
    // The current file is passed too, but with rows to show it is not used for a placeholder.
    const RecentFilesCard rows =
        recentFilesCard(Kind::Backup, {"/home/a/A.txt", "B.txt", "/C.txt"}, 5'000'000, QStringLiteral("/x/c.txt"));
    ASSERT_EQ(rows.rows.size(), 3);
    // A row is the file name and its folder. A file in the root keeps "/" as its folder, and a
    // bare name has an empty one, not ".".
    EXPECT_EQ(rows.rows[0], (RecentFilesCard::Row{"C.txt", "/"}));
    EXPECT_EQ(rows.rows[1], (RecentFilesCard::Row{"B.txt", ""}));
    EXPECT_EQ(rows.rows[2], (RecentFilesCard::Row{"A.txt", "/home/a"}));
    EXPECT_TRUE(rows.placeholder.isEmpty());

    // With no finished paths the card falls back to the placeholder. An absent and an empty
    // current file both mean "the first file", and absent, zero or negative bytes leave the byte
    // text empty. Bytes count in powers of 1000 here, unlike the storage tile: 2 500 000 000 reads
    // "2,5 GB".
    const struct {
        Kind kind;
        std::optional<qint64> bytes;
        std::optional<QString> current;
        QString placeholder;
        QString bytesText;
    } cases[] = {
        {Kind::Backup, std::nullopt, std::nullopt, "Laddar upp första filen…", ""},
        {Kind::Restore, 0, QString(), "Hämtar första filen…", ""},
        {Kind::Backup, -5, QStringLiteral("/x/c.txt"), "Laddar upp c.txt…", ""},
        {Kind::Restore, 2'500'000'000, QStringLiteral("/x/d.mov"), "Hämtar d.mov…", "2,5 GB hittills"},
        {Kind::Backup, 1'500'000, std::nullopt, "Laddar upp första filen…", "1,5 MB hittills"},
    };
    for (const auto& c : cases) {
        const RecentFilesCard card = recentFilesCard(c.kind, {}, c.bytes, c.current);
        EXPECT_EQ(card.placeholder, c.placeholder);
        EXPECT_EQ(card.bytesSoFar, c.bytesText) << c.placeholder.toStdString();
    }

    // A restore that is under way, even paused, takes the card from a working backup. Once it is
    // done the backup gets the card, and with both done there is none.
    RestoreRunStateDTO restore;
    restore.kind = RestoreRunStateDTO::Kind::paused;
    BackupRunStateDTO backup;
    backup.kind = BackupRunStateDTO::Kind::working;
    EXPECT_EQ(activeRecentFilesCard(backup, restore)->kind, Kind::Restore);
    restore.kind = RestoreRunStateDTO::Kind::done;
    EXPECT_EQ(activeRecentFilesCard(backup, restore)->kind, Kind::Backup);
    backup.kind = BackupRunStateDTO::Kind::done;
    EXPECT_FALSE(activeRecentFilesCard(backup, restore));
}

// The id carries the age, so the timeline test can read the order from the ids alone. The 125
// seconds are there to be worded as "2 min 5 sek".
app::HistoryEntry fileRun(int minutesAgo, QString kind = QStringLiteral("backup")) {
    app::HistoryEntry entry;
    entry.id = QStringLiteral("F%1").arg(minutesAgo);
    entry.date = kNow.addSecs(-60 * minutesAgo);
    entry.kind = std::move(kind);
    entry.succeeded = 12;
    entry.durationSeconds = 125;
    return entry;
}

// The 59.5 seconds test rounding: the row must read "1 min", which needs the seconds rounded to 60
// before they are split into minutes.
app::PhotosHistoryEntry photosPass(int minutesAgo) {
    app::PhotosHistoryEntry entry;
    entry.id = QStringLiteral("P%1").arg(minutesAgo);
    entry.date = kNow.addSecs(-60 * minutesAgo);
    entry.succeeded = true;
    entry.durationSeconds = 59.5;
    return entry;
}

TEST(HistoryTimelineTest, FiveAndFiveInterleaveNewestFirstAndFileRunsLeadOnEqualDates) {
    // Both lists are newest first. The two entries of 4 minutes share a date and test the tie, and
    // the sixth file run tests the limit of 5.
    const QList<app::HistoryEntry> files = {fileRun(1), fileRun(4), fileRun(6), fileRun(9), fileRun(10), fileRun(30)};
    const QList<app::PhotosHistoryEntry> photos = {photosPass(2), photosPass(4), photosPass(5), photosPass(40),
                                                   photosPass(50)};
    QStringList order;
    for (const HistoryTimelineItem& item : makeHistoryTimeline(files, photos, 5)) {
        order.append(historyItemId(item));
    }
    // The sixth file run is left out; Photos passes older than it stay.
    EXPECT_EQ(order, QStringList({"F1", "P2", "F4", "P4", "P5", "F6", "F9", "F10", "P40", "P50"}));
    EXPECT_TRUE(makeHistoryTimeline({}, {}, 5).isEmpty());
    EXPECT_EQ(makeHistoryTimeline(files, photos, 0).size(), 0);
}

TEST(HistoryTimelineTest, RowsWordTheirOutcomeCountsAndLinks) {
    // Failed files turn a finished run's tone to caution. Its links depend on kept details, not on
    // counts: succeededPaths is set, so "12 klara" is a link, while the 3 failures have no list
    // behind them and stay plain text. An empty filtered list adds no text.
    app::HistoryEntry failedRun = fileRun(90);
    failedRun.failed = 3;
    failedRun.filtered = QList<app::FilteredEntry>{};
    failedRun.succeededPaths = QStringList{"/a"};
    failedRun.suspectedUploadLoopPaths = QStringList{"/a/b", "/a/c"};
    const HistoryRow file = historyRow(failedRun, kNow);
    EXPECT_EQ(file.symbol, QStringLiteral("arrow.up.circle.fill"));
    EXPECT_EQ(file.tone, Theme::Caution);
    EXPECT_EQ(file.title, QStringLiteral("Filer"));
    EXPECT_EQ(file.age, QStringLiteral("1 tim 30 min sen"));
    EXPECT_EQ(file.outcome, QStringLiteral("12 klara"));
    EXPECT_TRUE(file.outcomeIsLink);
    EXPECT_TRUE(file.filtered.isEmpty());
    EXPECT_EQ(file.failed, QStringLiteral("· 3 misslyckade"));
    EXPECT_FALSE(file.failedIsLink);
    EXPECT_EQ(file.reuploadCount, 2);
    EXPECT_EQ(file.reuploadHelp, QStringLiteral("Uppladdas om varje körning utan att synas på servern:\n/a/b\n/a/c"));
    EXPECT_EQ(file.duration, QStringLiteral("· 2 min 5 sek"));

    // A restore run has its own symbol and title but shares the backup's row rules: with no
    // failures it is positive, and without kept paths its outcome is no link.
    const HistoryRow restore = historyRow(fileRun(0, QStringLiteral("restore")), kNow);
    EXPECT_EQ(restore.symbol, QStringLiteral("arrow.down.circle.fill"));
    EXPECT_EQ(restore.title, QStringLiteral("Återställning"));
    EXPECT_EQ(restore.tone, Theme::Positive);
    EXPECT_FALSE(restore.outcomeIsLink);

    // With nothing uploaded the wording depends on skipped photos: none gives "Inga ändringar",
    // some give "Inga nya". One upload takes the singular. Failed photos change the tone to
    // caution but not the outcome text.
    const struct {
        qint64 uploaded;
        qint64 failed;
        qint64 skipped;
        QString outcome;
        Theme::Tone tone;
    } passes[] = {{0, 0, 0, "Inga ändringar", Theme::Positive},
                  {0, 0, 2, "Inga nya", Theme::Positive},
                  {1, 0, 0, "1 ny", Theme::Positive},
                  {7, 4, 0, "7 nya", Theme::Caution}};
    for (const auto& c : passes) {
        app::PhotosHistoryEntry pass = photosPass(3);
        pass.resourcesUploaded = c.uploaded;
        pass.failedAssets = c.failed;
        pass.skippedCloudOnly = c.skipped;
        const HistoryRow row = historyRow(pass, kNow);
        EXPECT_EQ(row.outcome, c.outcome);
        EXPECT_EQ(row.tone, c.tone) << c.outcome.toStdString();
        EXPECT_EQ(row.skipped.isEmpty(), c.skipped == 0);
        EXPECT_EQ(row.duration, QStringLiteral("· 1 min"));
    }

    // A pass that failed as a whole is critical, whatever its counts, and shows no duration
    // although photosPass set one. The failed photos are still counted, and the one kept failure
    // is enough to make them a link.
    app::PhotosHistoryEntry failedPass = photosPass(3);
    failedPass.succeeded = false;
    failedPass.failedAssets = 4;
    failedPass.failures = QList<app::PhotosFailureEntry>{app::PhotosFailureEntry{}};
    const HistoryRow failed = historyRow(failedPass, kNow);
    EXPECT_EQ(failed.symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(failed.tone, Theme::Critical);
    EXPECT_EQ(failed.outcome, QStringLiteral("Misslyckades"));
    EXPECT_EQ(failed.outcomeTone, Theme::Critical);
    EXPECT_EQ(failed.failed, QStringLiteral("· 4 misslyckade"));
    EXPECT_TRUE(failed.failedIsLink);
    EXPECT_TRUE(failed.duration.isEmpty());
}

TEST(ItemListTest, CountsIncludeDroppedPathsAndCopiesAreTabSeparatedLines) {
    app::HistoryEntry run = fileRun(5);
    // The history keeps 20 paths and notes 130 dropped ones, so the count is 150, while the copied
    // text can hold just the 20: joined by 19 line breaks, with none after the last.
    run.succeededPaths = QStringList(20, QStringLiteral("/p"));
    run.succeededPathsTruncated = 130;
    run.filtered = QList<app::FilteredEntry>{{"/a.tmp", "Filtyp"}, {"/b.iso", "För stor"}};
    run.failures = QList<app::FailureEntry>{{"/c", "Nekad"}};
    const ItemSheetData data = itemSheetData(run, ItemCategory::Failed, kNow);
    EXPECT_EQ(data.title, QStringLiteral("Filer — 5 min sen"));
    EXPECT_EQ(data.initialCategory, ItemCategory::Failed);
    EXPECT_EQ(itemCount(data, ItemCategory::Succeeded), 150);
    EXPECT_EQ(itemCount(data, ItemCategory::Filtered), 2);
    EXPECT_EQ(itemCopyText(data, ItemCategory::Filtered), QStringLiteral("/a.tmp\tFiltyp\n/b.iso\tFör stor"));
    EXPECT_EQ(itemCopyText(data, ItemCategory::Failed), QStringLiteral("/c\tNekad"));
    EXPECT_EQ(itemCopyText(data, ItemCategory::Succeeded).count(u'\n'), 19);

    // fileRun reports 12 succeeded files but keeps no paths, and the list counts 0: its figures
    // come from the kept paths and the dropped number, not from the run's total. A category
    // without entries copies as empty text.
    const ItemSheetData restore = itemSheetData(fileRun(5, QStringLiteral("restore")), ItemCategory::Succeeded, kNow);
    EXPECT_EQ(restore.title, QStringLiteral("Återställning — 5 min sen"));
    EXPECT_EQ(itemCount(restore, ItemCategory::Succeeded), 0);
    EXPECT_EQ(itemCopyText(restore, ItemCategory::Filtered), QString());
}

}  // namespace overview_presenters_test
}  // namespace quillborn::ui
