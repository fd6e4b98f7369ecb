// Failure records (passes in a row, escalation, clean-up of vanished assets)
// and the cloud-only skip cache.

#include "core/testing/log_capture.h"
#include "persistence/photos_failure_cleanup.h"
#include "persistence/testing/photos_rows.h"
#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

namespace quillborn {
namespace photos_failure_store_test {

using namespace testing;

// Every helper here works under kPhotosClient, so a row of another client has to be put in with
// raw SQL.
class PhotosFailureStore : public StateDBFixture {
protected:
    // Fixed base for pass starts, failure times and the "now" given to the skip cache, so no
    // result depends on the clock.
    const QDateTime t0 = at("2024-05-01 12:00:00.000");

    // passStart tells passes apart and `when` is the moment of the failure: calls with the same
    // passStart count as one pass. Leaving filename at nullopt keeps a name stored earlier.
    void fail(const QString& localId, const QString& kind, const QDateTime& passStart, const QDateTime& when,
              std::optional<QString> filename = std::nullopt, const QString& description = "boom") {
        await(db->recordPhotoAssetFailure(kPhotosClient, localId, filename, kind, description, passStart, when));
    }
    // A wrong row count is reported without stopping the test; value(0) then gives a default row
    // for an empty list, so the caller's checks fail instead of reading out of range.
    PhotoFailedAsset only() {
        const QList<PhotoFailedAsset> rows = await(db->failedPhotoAssets(kPhotosClient));
        EXPECT_EQ(rows.size(), 1);
        return rows.value(0);
    }
};

TEST_F(PhotosFailureStore, APrimaryUnreadableInThreePassesIsPersistentUntilItLeavesTheLibrary) {
    for (int pass = 0; pass < 3; ++pass) {
        // Passes start a day apart and each fails 10 s in, so firstFailedAt has to stay at t0 + 10
        // s, the failure of pass 0.
        const QDateTime start = t0.addDays(pass);
        fail("L1", "readFailed", start, start.addSecs(10), QString("IMG_1.HEIC"));
    }
    const PhotoFailedAsset row = only();
    EXPECT_EQ(row.consecutivePasses, 3);
    EXPECT_EQ(row.kind, "readFailed");
    EXPECT_EQ(row.firstFailedAt, t0.addSecs(10));
    EXPECT_EQ(await(db->escalatedPhotoFailures(kPhotosClient, 3)).size(), 1);

    LogCapture logs;
    const log::Logger logger{log::kLibrarySubsystem, "PhotosBackup"};
    // The list holds the identifiers still in the library. L1 is in it, so this call must leave
    // the record for the next one, which lists only L2 and so drops L1.
    EXPECT_EQ(await(dropFailureRecordsOfVanishedAssets(db, kPhotosClient, {"L1"}, logger)), QStringList{});
    EXPECT_EQ(await(dropFailureRecordsOfVanishedAssets(db, kPhotosClient, {"L2"}, logger)), QStringList{"L1"});
    EXPECT_TRUE(logs.containsLine("Dropping failure record for L1 — no longer in the library enumeration"));
    EXPECT_TRUE(await(db->failedPhotoAssets(kPhotosClient)).isEmpty());
}

TEST_F(PhotosFailureStore, FailuresWithinOnePassCountOnceAndTheLastDecidesKindAndText) {
    fail("L1", "resourceFailed", t0, t0.addSecs(1), QString("a.jpg"), "first");
    fail("L1", "readFailed", t0, t0.addSecs(2), std::nullopt, "second");
    PhotoFailedAsset row = only();
    EXPECT_EQ(row.consecutivePasses, 1);
    EXPECT_EQ(row.kind, "readFailed");
    EXPECT_EQ(row.errorDescription, "second");
    EXPECT_EQ(row.originalFilename, QString("a.jpg"));  // kept when not given
    EXPECT_EQ(row.firstFailedAt, t0.addSecs(1));
    EXPECT_EQ(row.lastFailedAt, t0.addSecs(2));

    // A new passStart raises the count to 2 and a given name replaces the old one, while
    // firstFailedAt still points at the first failure of the day before.
    fail("L1", "uploadFailed", t0.addDays(1), t0.addDays(1), QString("b.jpg"));
    row = only();
    EXPECT_EQ(row.consecutivePasses, 2);
    EXPECT_EQ(row.originalFilename, QString("b.jpg"));
    EXPECT_EQ(row.firstFailedAt, t0.addSecs(1));
}

TEST_F(PhotosFailureStore, DescriptionsAreCutTo500Characters) {
    // The limit counts code points, not UTF-16 units: 600 emoji are 1200 units and are cut to 500
    // emoji, 1000 units, where a cut by units would keep 250. They are built by replacing a
    // placeholder because QString(n, ch) repeats a single unit only.
    const struct {
        QString description;
        QString stored;
    } cases[] = {
        {QString(600, u'x'), QString(500, u'x')},
        {QString(500, u'y'), QString(500, u'y')},
        // A character of two code units counts once.
        {QString(600, QChar(0)).replace(QChar(0), QStringLiteral("😀")),
         QString(500, QChar(0)).replace(QChar(0), QStringLiteral("😀"))},
        {QStringLiteral("short"), QStringLiteral("short")},
    };
    for (const auto& c : cases) {
        fail("L1", "readFailed", t0, t0, std::nullopt, c.description);
        EXPECT_EQ(only().errorDescription, c.stored);
        // Removes the row so that each case starts without an earlier failure.
        await(db->clearPhotoAssetFailure(kPhotosClient, "L1"));
    }
}

TEST_F(PhotosFailureStore, EscalationTakesReadAndUploadFailuresAtTheThresholdLatestFirst) {
    // Inserts directly, since the pass count and last failure time can then be set freely. The
    // values are positional and must follow the table's column order; `minute` becomes the last
    // failure time, which decides the sort.
    const auto row = [&](const QString& id, const QString& kind, qint64 passes, int minute) {
        exec("INSERT INTO photos_failed_assets VALUES (?, ?, NULL, ?, 'e', ?, ?, ?)", kPhotosClient, id, kind, t0,
             t0.addSecs(60 * minute), passes);
    };
    row("read3", "readFailed", 3, 1);
    row("read2", "readFailed", 2, 2);
    // Has the most passes of this client's rows, yet must not escalate because of its kind; read2
    // has the right kind but is one pass short.
    row("resource10", "resourceFailed", 10, 3);
    row("upload4", "uploadFailed", 4, 4);
    // Another client's row, well over the threshold, which must show up in neither list.
    exec("INSERT INTO photos_failed_assets VALUES ('C2', 'other', NULL, 'readFailed', 'e', ?, ?, 9)", t0, t0);

    QStringList escalated;
    for (const PhotoFailedAsset& f : await(db->escalatedPhotoFailures(kPhotosClient, 3))) {
        escalated << f.localIdentifier;
    }
    EXPECT_EQ(escalated, (QStringList{"upload4", "read3"}));
    QStringList all;
    for (const PhotoFailedAsset& f : await(db->failedPhotoAssets(kPhotosClient))) {
        all << f.localIdentifier;
    }
    // Without the filter all four rows come back, by minute 4, 3, 2, 1.
    EXPECT_EQ(all, (QStringList{"upload4", "resource10", "read2", "read3"}));
    // Clearing an identifier that has no record is allowed.
    await(db->clearPhotoAssetFailure(kPhotosClient, "nothing"));
}

TEST_F(PhotosFailureStore, ASkipAnswersOnlyForItsModeAndSecondWhileFresh) {
    const QDateTime mod = at("2024-05-01 12:00:00.200");
    const double ttl = 86400;
    // A hit needs the same mode, modification dates in the same second (or both absent), and an
    // age t0 - skippedAt from 0 up to but not including ttl. So .200 and .900 match, while .900
    // and the next .000 do not, though only 100 ms apart. An age of 86400 equals the ttl and
    // misses; a stamp 60 s ahead has age -60 and misses too.
    const struct {
        const char* name;
        std::optional<QDateTime> storedMod;
        const char* storedMode;
        QDateTime skippedAt;
        std::optional<QDateTime> askMod;
        double ttl;
        bool cached;
    } cases[] = {
        {"fresh, same second", mod, "skip", t0, at("2024-05-01 12:00:00.900"), ttl, true},
        {"next second", at("2024-05-01 12:00:00.900"), "skip", t0, at("2024-05-01 12:00:01.000"), ttl, false},
        {"other mode", mod, "download", t0, mod, ttl, false},
        {"stored date, none asked", mod, "skip", t0, std::nullopt, ttl, false},
        {"both dates absent", std::nullopt, "skip", t0, std::nullopt, ttl, true},
        {"age equal to ttl", mod, "skip", t0.addSecs(-86400), mod, ttl, false},
        {"ttl 0", mod, "skip", t0, mod, 0, false},
        {"stamped in the future", mod, "skip", t0.addSecs(60), mod, ttl, false},
        {"stamped in the future, ttl 0", mod, "skip", t0.addSecs(60), mod, 0, false},
    };
    EXPECT_FALSE(await(db->isCloudOnlySkipCached(kPhotosClient, "L1", mod, "skip", ttl, t0)));
    for (const auto& c : cases) {
        // All cases reuse L1, so each record replaces the one before; that is why a single row is
        // left after the loop.
        await(db->recordCloudOnlySkip(kPhotosClient, "L1", c.storedMod, c.storedMode, c.skippedAt));
        EXPECT_EQ(await(db->isCloudOnlySkipCached(kPhotosClient, "L1", c.askMod, "skip", c.ttl, t0)), c.cached)
            << c.name;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_cloudonly_skips"), 1);
    // The "both dates absent" case stored NULL, and the later cases must have overwritten it with
    // a date.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_cloudonly_skips WHERE modificationDate IS NULL"), 0);
    await(db->clearCloudOnlySkip(kPhotosClient, "L1"));
    // The second call finds no row and must pass all the same.
    await(db->clearCloudOnlySkip(kPhotosClient, "L1"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_cloudonly_skips"), 0);
}

}  // namespace photos_failure_store_test
}  // namespace quillborn
