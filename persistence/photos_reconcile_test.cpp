// The reconcile gate and the presence pass: which passes are trusted, how
// missing assets become candidates, and what finalizing deletes and reports.

#include "core/testing/log_capture.h"
#include "persistence/testing/photos_rows.h"
#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

#include <cmath>

namespace quillborn {
namespace photos_reconcile_test {

using namespace testing;
using ::testing::ElementsAre;
using Reason = PhotosReconcileSkipReason;

// The orchestration's limits, for a trusted pass over `count` assets.
PhotosReconcileGateInput trusted(qint64 count, std::optional<qint64> baseline = std::nullopt) {
    // With no baseline given the count check is off, so a test that leaves it out is refused by
    // the gate only for what it changes itself.
    return PhotosReconcileGateInput{.cancelled = false,
                                    .enumerationCompleted = true,
                                    .fullyAuthorized = true,
                                    .hiddenInclusive = true,
                                    .enumeratedCount = count,
                                    .lastTrustedCount = baseline,
                                    .localIdChurnRatio = 0,
                                    .maxDropFraction = 0.2,
                                    .absoluteFloor = 50,
                                    .maxChurnRatio = 0.5};
}

TEST(PhotosReconcileGate, RefusesForTheFirstReasonInOrder) {
    // Starts from an input that passes every check, with count and baseline both 100, so a refusal
    // can come only from the change applied.
    const auto with = [](auto change) {
        PhotosReconcileGateInput input = trusted(100, 100);
        change(input);
        return input;
    };
    const struct {
        const char* name;
        PhotosReconcileGateInput input;
        std::optional<Reason> reason;
    } cases[] = {
        {"baseline 100, 80 seen", trusted(80, 100), std::nullopt},
        {"baseline 100, 79 seen", trusted(79, 100), Reason::suspiciousCountDrop},
        {"baseline 49, none seen", trusted(0, 49), std::nullopt},
        {"no baseline", trusted(0), std::nullopt},
        {"count grew", trusted(500, 100), std::nullopt},
        {"churn 0.5", with([](auto& i) { i.localIdChurnRatio = 0.5; }), Reason::localIdentifierChurn},
        {"churn 0.49", with([](auto& i) { i.localIdChurnRatio = 0.49; }), std::nullopt},
        {"churn NaN", with([](auto& i) { i.localIdChurnRatio = std::nan(""); }), std::nullopt},
        {"churn before count", with([](auto& i) {
             // Both checks would refuse this input: churn 0.6 is over 0.5, and a fall from 100 to
             // 1 is 0.99. The expected reason shows that churn is looked at first.
             i.localIdChurnRatio = 0.6;
             i.enumeratedCount = 1;
         }),
         Reason::localIdentifierChurn},
        {"all four flags", with([](auto& i) {
             i.cancelled = true;
             i.enumerationCompleted = false;
             i.fullyAuthorized = false;
             i.hiddenInclusive = false;
         }),
         Reason::cancelled},
        {"incomplete first", with([](auto& i) {
             // Access is limited as well, so this case fixes the order of these two checks and not
             // just that each refuses.
             i.enumerationCompleted = false;
             i.fullyAuthorized = false;
         }),
         Reason::enumerationIncomplete},
        {"limited access", with([](auto& i) {
             i.fullyAuthorized = false;
             i.hiddenInclusive = false;
         }),
         Reason::notFullyAuthorized},
        {"hidden left out", with([](auto& i) {
             i.hiddenInclusive = false;
             i.localIdChurnRatio = 1;
         }),
         Reason::hiddenExcluded},
    };
    for (const auto& c : cases) {
        // All cases share this one assertion, so the name is what tells which of them failed.
        EXPECT_EQ(PhotosReconcileGate::evaluate(c.input), c.reason) << c.name;
    }
}

TEST(PhotosReconcileGate, ReasonsReadBackFromExactlyTheirNames) {
    // The names are written out again as literals, so a changed spelling in rawValue fails here
    // even though the round trip would still agree with itself.
    for (const char* name : {"cancelled", "enumerationIncomplete", "notFullyAuthorized", "hiddenExcluded",
                             "suspiciousCountDrop", "localIdentifierChurn"}) {
        const auto reason = photosReconcileSkipReasonFromRaw(name);
        // Stops the test when nothing came back, because the next line dereferences the result.
        ASSERT_TRUE(reason) << name;
        EXPECT_EQ(rawValue(*reason), name);
    }
    EXPECT_EQ(photosReconcileSkipReasonFromRaw("Cancelled"), std::nullopt);
}

// Drives reconcilePhotos against a real state database. Tests name assets by short names, which
// photoKey turns into asset keys both when storing and when listing what a pass saw, so the two
// sides match. Time is always passed in as an offset from t0, so no test waits or depends on the
// clock.
class PhotosPresencePass : public StateDBFixture {
protected:
    const QDateTime t0 = at("2024-05-01 12:00:00.000");
    // Seconds: 7 days of 86400 each.
    static constexpr double kGrace = 604800;

    // Gives each asset a row in the asset, resource and member tables, so finalizing has something
    // to delete in each. The album is named after the asset and holds only it. Passing the same
    // hash for two names makes them share server bytes.
    void store(const QString& name, const QString& hash) {
        const QString key = photoKey(name);
        await(db->upsertPhotoAsset(photoAsset(key, name)));
        await(db->upsertPhotoResource(photoResource(key, PhotoResourceRole::original, hash)));
        await(db->replaceAlbumMembers(kPhotosClient, "album-" + name, {photoMember("album-" + name, key, 0)}));
    }
    // The required number of missing passes is fixed at 3. Unless a gate is given, the input is
    // trusted and has no baseline, so shrinking the list of present names is not refused as a
    // count fall.
    PhotosReconcileReport reconcile(const QStringList& present, const QDateTime& now, bool finalize = true,
                                    std::optional<PhotosReconcileGateInput> gate = std::nullopt) {
        QSet<QString> keys;
        for (const QString& name : present) {
            keys.insert(photoKey(name));
        }
        const PhotosReconcileGateInput input = gate.value_or(trusted(present.size()));
        return await(db->reconcilePhotos(kPhotosClient, keys, input, kGrace, 3, now, finalize));
    }
    // A table name cannot be bound as an SQL parameter, so it is joined into the statement;
    // callers pass literals.
    qint64 rows(const char* table) { return scalar(std::string("SELECT COUNT(*) FROM ") + table); }
    // Reads the stored text directly, past the parser behind photosLastTrustedCount, so a test
    // sees exactly what was written.
    QString baseline() { return text("SELECT value FROM user_settings WHERE key = 'photos.lastTrustedCount'"); }
};

TEST_F(PhotosPresencePass, ACountFallBeyondTheLimitChangesNothingAndKeepsTheBaseline) {
    for (int i = 0; i < 3; ++i) {
        store(QString("a%1").arg(i), QString("h%1").arg(i));
    }
    await(db->setUserSetting("photos.lastTrustedCount", "100"));
    LogCapture logs;
    // The gate judges the numbers in its input, not the three stored assets or the one name
    // listed: 100 to 79 is a fall of 0.21, just over the limit.
    const PhotosReconcileReport refused = reconcile({"a0"}, t0, true, trusted(79, 100));
    PhotosReconcileReport expected;
    expected.skipped = Reason::suspiciousCountDrop;
    // Comparing whole reports also proves that the counters stayed 0, the lists empty and the new
    // baseline unset.
    EXPECT_EQ(refused, expected);
    EXPECT_TRUE(logs.contains("suspiciousCountDrop"));
    // Even "a0", which this pass did see, gets no presence row.
    EXPECT_EQ(rows("photos_asset_presence"), 0);
    EXPECT_EQ(baseline(), "100");

    // A fall of exactly 0.2 is accepted. The new baseline is the 80 from the input, not the three
    // keys passed.
    const PhotosReconcileReport accepted = reconcile({"a0", "a1", "a2"}, t0, true, trusted(80, 100));
    EXPECT_EQ(accepted.skipped, std::nullopt);
    EXPECT_EQ(accepted.newBaselineCount, 80);
    EXPECT_EQ(baseline(), "80");
    EXPECT_EQ(await(db->photosLastTrustedCount()), 80);
}

TEST_F(PhotosPresencePass, AnEmptyEnumerationOverStoredAssetsIsRefusedBelowTheFloorToo) {
    store("a", "h");
    await(db->setUserSetting("photos.lastTrustedCount", "1"));
    // The gate alone would let this through, since a baseline of 1 is under the floor of 50. The
    // refusal comes from reconcilePhotos, which also weighs that assets are stored; the next line
    // shows the same without a baseline.
    EXPECT_EQ(reconcile({}, t0, true, trusted(0, 1)).skipped, Reason::suspiciousCountDrop);
    EXPECT_EQ(reconcile({}, t0, true, trusted(0)).skipped, Reason::suspiciousCountDrop);
    EXPECT_EQ(rows("photos_asset_presence"), 0);
    EXPECT_EQ(baseline(), "1");

    exec("DELETE FROM photos_assets");
    EXPECT_EQ(reconcile({}, t0, true, trusted(0)).skipped, std::nullopt);  // nothing stored, nothing to lose
}

TEST_F(PhotosPresencePass, FinalizesAfterThreeMissingPassesOverSevenDays) {
    store("gone", "shared");
    store("kept", "own");
    store("twin", "shared");
    EXPECT_EQ(reconcile({"gone", "kept", "twin"}, t0).reappearedCleared, 0);
    // Seen assets get a presence row too, not only missing ones.
    EXPECT_EQ(rows("photos_asset_presence"), 3);

    // Three misses within the grace period: candidates only from day 7 on.
    for (int day : {1, 2, 3}) {
        const PhotosReconcileReport report = reconcile({"kept", "twin"}, t0.addDays(day));
        // Counts every miss in a pass, not just the first: "gone" is reported on each of the three
        // days.
        EXPECT_EQ(report.markedMissing, 1);
        EXPECT_TRUE(report.finalizeCandidates.isEmpty()) << day;
    }
    EXPECT_EQ(scalar("SELECT missingTrustedPassCount FROM photos_asset_presence WHERE assetKey = ?", photoKey("gone")),
              3);
    // The first miss was on day 1 and later misses do not move it. That is why on day 3 the count
    // is 3 but the age only 2 days, short of the grace period.
    EXPECT_EQ(text("SELECT firstMissingAt FROM photos_asset_presence WHERE assetKey = ?", photoKey("gone")),
              "2024-05-02 12:00:00.000");

    // With finalizing off the candidate is only listed.
    PhotosReconcileReport report = reconcile({"kept", "twin"}, t0.addDays(8), false);
    // Day 8 is exactly 7 days after the first miss on day 1, so an age equal to the grace period
    // is enough.
    EXPECT_THAT(report.finalizeCandidates, ElementsAre(photoKey("gone")));
    EXPECT_TRUE(report.finalized.isEmpty());
    EXPECT_EQ(rows("photos_assets"), 3);

    report = reconcile({"kept", "twin"}, t0.addDays(9));
    EXPECT_THAT(report.finalized, ElementsAre(photoKey("gone")));
    EXPECT_TRUE(report.orphanedServerBytes.isEmpty());  // "twin" still uses the bytes
    // The asset must vanish from all four tables, while its presence row stays and records when it
    // was finalized: t0 plus 9 days.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_assets WHERE assetKey = ?", photoKey("gone")), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_resources WHERE assetKey = ?", photoKey("gone")), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_album_members WHERE assetKey = ?", photoKey("gone")), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_asset_localids WHERE assetKey = ?", photoKey("gone")), 0);
    EXPECT_EQ(text("SELECT finalizedAt FROM photos_asset_presence WHERE assetKey = ?", photoKey("gone")),
              "2024-05-10 12:00:00.000");

    // The twin goes too: now the shared bytes are orphaned, reported once.
    for (int day : {10, 11, 12}) {
        reconcile({"kept"}, t0.addDays(day));
    }
    report = reconcile({"kept"}, t0.addDays(20));
    // Missing since day 10, "twin" is 10 days old by now with more than three misses. "gone" has
    // been absent all along but was finalized earlier, so it is not listed again.
    EXPECT_THAT(report.finalized, ElementsAre(photoKey("twin")));
    EXPECT_THAT(report.orphanedServerBytes,
                ElementsAre(PhotoOrphanByte{"shared", "/.quillborn-photos/shared.jpg", QString("id-shared")}));
}

TEST_F(PhotosPresencePass, AFinalizedAssetStoredAgainAndSeenReappearsOnce) {
    store("a", "h");
    store("b", "i");
    reconcile({"a", "b"}, t0);
    // Missed on days 1, 2 and 10, "b" reaches the third miss at an age of 9 days and is finalized
    // in that same pass.
    for (int day : {1, 2, 10}) {
        reconcile({"a"}, t0.addDays(day));
    }
    store("b", "i");
    // "unknown" is in the seen set but was never stored, so it must neither count as reappeared
    // nor get a presence row.
    const PhotosReconcileReport report = reconcile({"a", "b", "unknown"}, t0.addDays(11));
    EXPECT_EQ(report.reappearedCleared, 1);
    // Both "a" and "b" must match: reappearing clears finalizedAt and sets the missing count back
    // to 0.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_asset_presence WHERE finalizedAt IS NULL AND "
                     "missingTrustedPassCount = 0"),
              2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_asset_presence WHERE assetKey = ?", photoKey("unknown")), 0);
}

TEST_F(PhotosPresencePass, ADatabaseErrorWhileFinalizingLeavesEverythingAsItWas) {
    store("a", "h");
    store("b", "i");
    await(db->setUserSetting("photos.lastTrustedCount", "2"));
    reconcile({"a", "b"}, t0, true, trusted(2, 2));
    for (int day : {1, 2}) {
        // Two misses leave "b" one short of the three required, and each pass stores 1 as the new
        // baseline.
        reconcile({"a"}, t0.addDays(day), true, trusted(1));
    }
    // Makes any delete from the asset table fail, which breaks the next pass in the middle of
    // finalizing.
    exec("CREATE TRIGGER refuse BEFORE DELETE ON photos_assets BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_THROW(reconcile({"a"}, t0.addDays(9), true, trusted(1)), SQLite::Exception);
    EXPECT_EQ(rows("photos_resources"), 2);
    EXPECT_EQ(rows("photos_album_members"), 2);
    // Still 2, not 3: the third miss was undone together with the deletes, so marking and
    // finalizing stand or fall as one.
    EXPECT_EQ(scalar("SELECT missingTrustedPassCount FROM photos_asset_presence WHERE assetKey = ?", photoKey("b")), 2);
    EXPECT_EQ(baseline(), "1");
}

TEST_F(PhotosPresencePass, TheBaselineReadsOnlyPlainIntegers) {
    const struct {
        const char* stored;
        std::optional<qint64> value;
    } cases[] = {{"1234", 1234},
                 {"-5", -5},
                 {"+7", 7},
                 {"", std::nullopt},
                 {" 1", std::nullopt},
                 {"1a", std::nullopt},
                 {"+", std::nullopt},
                 {"-", std::nullopt},
                 {"+-1", std::nullopt},
                 {"99999999999999999999", std::nullopt}};
    // Asked before anything is stored: a missing setting also reads as nothing.
    EXPECT_EQ(await(db->photosLastTrustedCount()), std::nullopt);
    for (const auto& c : cases) {
        await(db->setUserSetting("photos.lastTrustedCount", c.stored));
        EXPECT_EQ(await(db->photosLastTrustedCount()), c.value) << c.stored;
    }
}

}  // namespace photos_reconcile_test
}  // namespace quillborn
