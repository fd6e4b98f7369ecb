// The Photos asset, resource and album store: the save rule, the reuse test,
// the dedupe look-up, statistics, album summaries and generations.

#include "core/testing/log_capture.h"
#include "persistence/photos_storage.h"
#include "persistence/row_decoding_error.h"
#include "persistence/testing/photos_rows.h"
#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

#include <QTimeZone>
#include <cmath>

namespace quillborn {
namespace photos_asset_store_test {

using namespace testing;
using ::testing::ElementsAre;
using R = PhotoResourceRole;

// The key and the date are shared by the tests below. The helper awaits each save before the next,
// so the rows are in place when it returns.
class PhotosAssetStore : public StateDBFixture {
protected:
    const QString key = photoKey("a");
    const QDateTime noon = at("2024-05-01 12:00:00.000");

    // An asset stored under "L1" with `uploaded` of `total` resources on the server.
    void storeAsset(std::optional<QDateTime> modified, int total, int uploaded) {
        await(db->upsertPhotoAsset(photoAsset(key, QString("L1"), modified)));
        for (int i = 0; i < total; ++i) {
            // Resource i takes the i-th role and the hash h0, h1 and so on, which keeps the rows
            // distinct. The total must not exceed the number of roles, which is nine.
            PhotoResource r = photoResource(key, allPhotoResourceRoles()[i], QString("h%1").arg(i));
            // A resource counts as uploaded when it has a server path. With a total of 3 and 2
            // uploaded, h0 and h1 keep theirs and h2 loses it.
            if (i >= uploaded) {
                r.serverPath.reset();
            }
            await(db->upsertPhotoResource(r));
        }
    }
};

// An asset may be reused when it has at least one resource, none of them lacks a server path, and
// the stored and library dates fall in the same whole second or are both absent.
TEST_F(PhotosAssetStore, ReuseNeedsEveryResourceUploadedAndTheSameWholeSecond) {
    // 700 ms after noon is still second 12:00:00 and matches; 1000 ms after is 12:00:01 and does
    // not.
    const struct {
        const char* name;
        std::optional<QDateTime> stored;
        int total;
        int uploaded;
        std::optional<QDateTime> library;
        bool reusable;
    } cases[] = {
        {"no resources", noon, 0, 0, noon, false},
        {"two of three uploaded", noon, 3, 2, noon, false},
        {"all uploaded, 0.7 s later", noon, 3, 3, noon.addMSecs(700), true},
        {"all uploaded, 1 s later", noon, 3, 3, noon.addMSecs(1000), false},
        {"both dates absent", std::nullopt, 1, 1, std::nullopt, true},
        {"stored date absent", std::nullopt, 1, 1, noon, false},
        {"distant past never matches", at("0001-01-01 00:00:00.000"), 1, 1, noon, false},
    };
    for (const auto& c : cases) {
        // Without this, h1 and h2 of a three-resource case would still count in the one-resource
        // cases that follow. The asset row needs no deletion, since the next save under the same
        // key overwrites it.
        exec("DELETE FROM photos_resources");
        storeAsset(c.stored, c.total, c.uploaded);
        const std::optional<QString> reusable = await(db->reusablePhotoAssetKey(kPhotosClient, "L1", c.library));
        EXPECT_EQ(reusable, c.reusable ? std::optional(key) : std::nullopt) << c.name;
        // The whole-client index answers the same.
        EXPECT_EQ(await(db->photoReuseIndex(kPhotosClient)).reusableKey("L1", c.library), reusable) << c.name;
    }
    EXPECT_EQ(await(db->reusablePhotoAssetKey(kPhotosClient, "unknown", noon)), std::nullopt);
    EXPECT_EQ(await(db->photoReuseIndex(kPhotosClient)).reusableKey("unknown", noon), std::nullopt);
    // L1 is stored at this point, but for another client, so this index must be empty.
    EXPECT_TRUE(await(db->photoReuseIndex("other")).byLocalIdentifier.isEmpty());
}

TEST_F(PhotosAssetStore, SavingTwiceKeepsOneRowWithTheSecondValues) {
    PhotoAsset asset = photoAsset(key, QString("L1"));
    await(db->upsertPhotoAsset(asset));
    asset.isFavorite = true;
    await(db->upsertPhotoAsset(asset));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_assets"), 1);
    // The row count alone would also hold if the second save were ignored; the changed flag shows
    // that it was applied.
    EXPECT_EQ(scalar("SELECT isFavorite FROM photos_assets"), 1);
}

// The map table holds one row per local identifier and points to the asset key saved last, while
// asset rows are kept by key.
TEST_F(PhotosAssetStore, ANewKeyForTheSameLocalIdentifierMovesTheMapAndKeepsTheOldAsset) {
    await(db->upsertPhotoAsset(photoAsset(key, QString("L1"), noon)));
    const QString second = photoKey("b");
    // Same local identifier, new key, and a date five seconds later, so that the map's date shows
    // which save wrote it.
    await(db->upsertPhotoAsset(photoAsset(second, QString("L1"), noon.addSecs(5))));
    EXPECT_EQ(await(db->photoAssetKey(kPhotosClient, "L1")), second);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_assets"), 2);
    // The map carries the date of the newer asset: 12:00:00 plus 5 s.
    EXPECT_EQ(text("SELECT modificationDate FROM photos_asset_localids"), "2024-05-01 12:00:05.000");

    // No local identifier: no map row written, the existing one untouched.
    await(db->upsertPhotoAsset(photoAsset(photoKey("c"))));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_asset_localids"), 1);
    EXPECT_EQ(await(db->photoAssetKey(kPhotosClient, "L1")), second);
}

TEST_F(PhotosAssetStore, KeyLookupFallsBackToAssetRowsWithoutAMapRow) {
    await(db->upsertPhotoAsset(photoAsset(key, QString("L1"))));
    // With the map row gone, the key can come only from the asset row itself.
    exec("DELETE FROM photos_asset_localids");
    EXPECT_EQ(await(db->photoAssetKey(kPhotosClient, "L1")), key);
    // The fallback must respect the client too: the same identifier under another client finds
    // nothing.
    EXPECT_EQ(await(db->photoAssetKey("other", "L1")), std::nullopt);
}

TEST_F(PhotosAssetStore, ANonFiniteDurationIsStoredAsZeroWithALogLine) {
    LogCapture logs;
    // NaN and both infinities are separate cases, because a check for one does not catch the
    // others. All are saved under the same key, so the table holds one row to read back.
    for (double duration : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        PhotoAsset asset = photoAsset(key);
        asset.durationSeconds = duration;
        await(db->upsertPhotoAsset(asset));
        // Read as text, so that NULL or an integer 0 would not pass for the real number zero.
        EXPECT_EQ(text("SELECT durationSeconds FROM photos_assets"), "0.0") << duration;
    }
    EXPECT_TRUE(logs.contains(QString("Photos asset %1 has a non-finite duration").arg(key)));
    EXPECT_EQ(await(db->photosManifestSnapshot(kPhotosClient)).assets.at(0).durationSeconds, 0.0);
}

TEST_F(PhotosAssetStore, ResourceUpsertWritesAbsentFieldsAsNull) {
    PhotoResource resource = photoResource(key, R::original, "h1");
    await(db->upsertPhotoResource(resource));
    // The second save lacks the path that the first one wrote. It must overwrite the column with
    // NULL and not keep the old value, or the resource would still pass as uploaded.
    resource.serverPath.reset();
    await(db->upsertPhotoResource(resource));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_resources WHERE serverPath IS NULL"), 1);
    // The hash is still stored, but without a server path the look-up must not offer it.
    EXPECT_EQ(await(db->uploadedPhotoResource(kPhotosClient, "h1")), std::nullopt);
}

TEST_F(PhotosAssetStore, DedupeFindsOnlyUploadedResourcesOfTheClient) {
    // Two decoys share the hash h1: this one has no server path, and the next belongs to another
    // client. Neither may be found.
    PhotoResource notUploaded = photoResource(photoKey("x"), R::original, "h1");
    notUploaded.serverPath.reset();
    await(db->upsertPhotoResource(notUploaded));
    await(db->upsertPhotoResource(photoResource(photoKey("y"), R::original, "h1", 100, "other-client")));
    EXPECT_EQ(await(db->uploadedPhotoResource(kPhotosClient, "h1")), std::nullopt);

    // Differs from the decoys in asset and role as well, which shows that the look-up goes by hash
    // and client and not by role.
    const PhotoResource uploaded = photoResource(photoKey("z"), R::pairedVideo, "h1");
    await(db->upsertPhotoResource(uploaded));
    EXPECT_EQ(await(db->uploadedPhotoResource(kPhotosClient, "h1")), uploaded);
}

TEST_F(PhotosAssetStore, StatsCountEveryAssetAndEachUploadedHashOnceAtItsLargestSize) {
    // A client without rows gets zeroed statistics, not an error.
    EXPECT_EQ(await(db->photosStats(kPhotosClient)), StateDB::PhotosStats{});
    await(db->upsertPhotoAsset(photoAsset(photoKey("a"))));
    await(db->upsertPhotoAsset(photoAsset(photoKey("b"))));
    // Both assets have the hash "same", so its bytes count once, at the larger size: 120, not 220.
    await(db->upsertPhotoResource(photoResource(photoKey("a"), R::original, "same", 100)));
    await(db->upsertPhotoResource(photoResource(photoKey("b"), R::original, "same", 120)));
    // 5000 bytes without a server path, and below 7000 bytes with a path but no hash, stay out of
    // the footprint. Either would swamp the expected 120.
    PhotoResource notUploaded = photoResource(photoKey("b"), R::video, "video", 5000);
    notUploaded.serverPath.reset();
    await(db->upsertPhotoResource(notUploaded));
    PhotoResource noHash = photoResource(photoKey("b"), R::audio, "audio", 7000);
    noHash.contentHash.reset();
    await(db->upsertPhotoResource(noHash));
    EXPECT_EQ(await(db->photosStats(kPhotosClient)), (StateDB::PhotosStats{.totalAssets = 2, .footprintBytes = 120}));
}

TEST_F(PhotosAssetStore, AlbumSummariesListAlbumsWithMembersByCountThenTitle) {
    // Titles run against the identifiers, so an order by identifier would not pass. The album
    // "Empty" gets no members and must be missing from the result.
    await(db->upsertPhotoAlbums(
        {photoAlbum("1", "B"), photoAlbum("2", "A"), photoAlbum("3", "C"), photoAlbum("4", "Empty")}));
    const auto fill = [&](const QString& album, int count) {
        QList<PhotoAlbumMember> members;
        // The asset keys start again from 0 for each album, so the same asset belongs to several
        // albums and must count in each.
        for (int i = 0; i < count; ++i) {
            members.append(photoMember(album, photoKey(QString::number(i)), i));
        }
        await(db->replaceAlbumMembers(kPhotosClient, album, members));
    };
    fill("1", 3);
    fill("2", 3);
    fill("3", 5);
    // C leads with 5 members; A and B tie at 3 and fall back to title order.
    EXPECT_EQ(await(db->photoAlbumSummaries(kPhotosClient)),
              (QList<StateDB::PhotoAlbumSummary>{{"C", 5}, {"A", 3}, {"B", 3}}));
}

TEST_F(PhotosAssetStore, ReplacingMembersKeepsTheFirstOfARepeatedAssetAndEmptyEmpties) {
    // The key comes twice, at positions 7 and 9, with another asset at position 2 between them.
    // The first entry wins, so 7 is stored and two members remain.
    await(db->replaceAlbumMembers(
        kPhotosClient, "1", {photoMember("1", key, 7), photoMember("1", photoKey("b"), 2), photoMember("1", key, 9)}));
    EXPECT_EQ(scalar("SELECT position FROM photos_album_members WHERE assetKey = ?", key), 7);
    const PhotosManifestSnapshot snapshot = await(db->photosManifestSnapshot(kPhotosClient));
    // Stops the test here on a wrong size, before at(0) reads a list that might be empty.
    ASSERT_EQ(snapshot.membersByAlbumId.value("1").size(), 2);
    EXPECT_EQ(snapshot.membersByAlbumId.value("1").at(0).position, 2);  // by position, not insertion

    // An empty list is a real replacement here and clears the album.
    await(db->replaceAlbumMembers(kPhotosClient, "1", {}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_album_members"), 0);
}

TEST_F(PhotosAssetStore, AlbumsAreUpdatedInPlaceAndAnEmptyListTouchesNothing) {
    await(db->upsertPhotoAlbums({photoAlbum("1", "Old")}));
    // Same album identifier with a new title and a further value, so an update in place leaves one
    // row with both changes.
    await(db->upsertPhotoAlbums({photoAlbum("1", "New", QString("P"))}));
    // Unlike an empty member list, an empty album list deletes nothing, as the snapshot below
    // still holds the album.
    await(db->upsertPhotoAlbums({}));
    const PhotosManifestSnapshot snapshot = await(db->photosManifestSnapshot(kPhotosClient));
    ASSERT_EQ(snapshot.albums.size(), 1);
    EXPECT_EQ(snapshot.albums.at(0), photoAlbum("1", "New", QString("P")));
}

TEST_F(PhotosAssetStore, GenerationsAreNumberedPerClientAndNeverRecordedTwice) {
    EXPECT_EQ(await(db->latestPhotoManifestGeneration(kPhotosClient)), std::nullopt);
    // The rows go in without an id, and the returned record must carry the one the database gave.
    for (qint64 g : {1, 2, 3}) {
        const PhotoManifestGeneration row{.id = std::nullopt,
                                          .clientId = kPhotosClient,
                                          .generation = g,
                                          .payloadHash = "h",
                                          .assetCount = 0,
                                          .albumCount = 0,
                                          .createdAt = noon};
        EXPECT_TRUE(await(db->recordPhotoManifestGeneration(row)).id.has_value());
    }
    EXPECT_EQ(await(db->latestPhotoManifestGeneration(kPhotosClient))->generation, 3);
    // Generation 3 exists for this client, so the insert must fail even though the hash differs.
    const PhotoManifestGeneration again{.id = std::nullopt,
                                        .clientId = kPhotosClient,
                                        .generation = 3,
                                        .payloadHash = "x",
                                        .assetCount = 0,
                                        .albumCount = 0,
                                        .createdAt = noon};
    EXPECT_THROW(await(db->recordPhotoManifestGeneration(again)), SQLite::Exception);
    // The same number under another client is accepted, because numbering is per client.
    PhotoManifestGeneration otherClient = again;
    otherClient.clientId = "C2";
    const qint64 lastId = await(db->recordPhotoManifestGeneration(otherClient)).id.value();
    // Removes the row with the highest id. A plain SQLite row id would then be handed out again,
    // as it is the current maximum plus one; the next insert must get a higher id instead.
    exec("DELETE FROM photos_manifest_generations WHERE id = ?", lastId);
    otherClient.generation = 4;
    EXPECT_GT(await(db->recordPhotoManifestGeneration(otherClient)).id.value(), lastId);
    // Of the three attempts with hash x, the first was refused and the second deleted, so only
    // generation 4 of C2 is left.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_manifest_generations WHERE payloadHash = 'x'"), 1);
}

TEST_F(PhotosAssetStore, RowsThatDoNotFitTheirRecordFailTheWholeRead) {
    await(db->upsertPhotoAsset(photoAsset(key)));
    // Raw texts must match exactly: a capital letter or a space on either side makes the row
    // unreadable, and the whole snapshot fails instead of leaving out the row.
    for (const char* badType : {"Image", "image ", " image"}) {
        exec("UPDATE photos_assets SET mediaType = ?", std::string(badType));
        EXPECT_THROW(await(db->photosManifestSnapshot(kPhotosClient)), db::RowDecodingError) << badType;
    }
    // The media type is made valid again, so only the date can cause the next failure.
    exec("UPDATE photos_assets SET mediaType = 'unknown', creationDate = 'yesterday'");
    EXPECT_THROW(await(db->photosManifestSnapshot(kPhotosClient)), db::RowDecodingError);
    // Once the date is repaired the same row reads well, which shows that the bad values alone
    // caused the errors.
    exec("UPDATE photos_assets SET creationDate = '2024-03-05 17:04:09.123'");
    const PhotoAsset read = await(db->photosManifestSnapshot(kPhotosClient)).assets.at(0);
    EXPECT_EQ(read.mediaType, PhotoMediaType::unknown);
    EXPECT_EQ(read.creationDate, at("2024-03-05 17:04:09.123"));
}

// A row is identified by client and key together; with the key alone, the second save would
// overwrite the first.
TEST_F(PhotosAssetStore, TheSameKeyUnderTwoClientsIsTwoRows) {
    await(db->upsertPhotoAsset(photoAsset(key)));
    await(db->upsertPhotoAsset(photoAsset(key, std::nullopt, std::nullopt, "C2")));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_assets"), 2);
    EXPECT_EQ(await(db->photosStats("C2")).totalAssets, 1);
}

TEST(PhotoRecords, RoleCasesAndRawTextsAreExact) {
    QStringList raw;
    for (PhotoResourceRole role : allPhotoResourceRoles()) {
        raw << rawValue(role);
    }
    // Checks the order as well as the spelling, since the list is compared position by position.
    EXPECT_EQ(raw, (QStringList{"original", "fullSizePhoto", "video", "fullSizeVideo", "pairedVideo",
                                "fullSizePairedVideo", "alternatePhoto", "adjustmentBaseData", "audio"}));
    // Parsing accepts no near match: neither a capital letter here nor a trailing space below.
    EXPECT_EQ(photoResourceRoleFromRaw("Original"), std::nullopt);
    EXPECT_EQ(photoAlbumKindFromRaw("folder"), PhotoAlbum::Kind::folder);
    EXPECT_EQ(photoMediaTypeFromRaw("unknown "), std::nullopt);
}

TEST(PhotoRecords, WholeSecondComparisonFloorsBothDates) {
    const auto ms = [](qint64 v) { return std::optional(QDateTime::fromMSecsSinceEpoch(v, QTimeZone::utc())); };
    EXPECT_TRUE(sameWholeSecond(std::nullopt, std::nullopt));
    // An absent date does not stand for the epoch: it matches only another absent date.
    EXPECT_FALSE(sameWholeSecond(ms(0), std::nullopt));
    EXPECT_TRUE(sameWholeSecond(ms(12000), ms(12999)));
    // One millisecond apart, yet the floors are 12 and 13; the rule compares seconds, not
    // distance.
    EXPECT_FALSE(sameWholeSecond(ms(12999), ms(13000)));
    // Before the epoch, flooring differs from cutting off the fraction: -500 ms floors to second
    // -1, while truncation would give 0 and a false match. By the same rule -500 and -1000 both
    // fall in second -1.
    EXPECT_FALSE(sameWholeSecond(ms(-500), ms(0)));
    EXPECT_TRUE(sameWholeSecond(ms(-500), ms(-1000)));
}

}  // namespace photos_asset_store_test
}  // namespace quillborn
