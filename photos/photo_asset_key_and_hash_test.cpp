/*
 * Checks the derived asset key, the chunked content hash and the rules of the pass results. Fixed
 * digests pin the exact output, while comparisons between pairs show which inputs change a key.
 */
#include "photos/photo_content_hasher.h"
#include "photos/photos_pass_results.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

const QDateTime kEpoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

TEST(PhotoAssetKey, TheWorkedExampleGivesItsKey) {
    EXPECT_EQ(PhotoAssetKey::derive(QStringLiteral("abc"), QStringLiteral("a.jpg"), kEpoch.addMSecs(-500), 2, 3, 4),
              QStringLiteral("62d0ac6f30d6f398cbca60111402eef5d946213380d2b6c0359581e10fef325b"));
}

TEST(PhotoAssetKey, OnlyTheSixInputsMatterAndDatesCountInWholeSecondsRoundedDown) {
    // Holds the first input and the 2 and 3 fixed, so each line below varies only name, date or
    // size.
    const auto key = [](std::optional<QString> name, std::optional<QDateTime> created, qint64 size) {
        return PhotoAssetKey::derive(QStringLiteral("h"), name, created, 2, 3, size);
    };
    // A missing name and a null text give the same key, whereas a missing date further down
    // differs from the epoch.
    EXPECT_EQ(key(std::nullopt, kEpoch, 4), key(QString(), kEpoch, 4));
    EXPECT_EQ(key(QStringLiteral("a"), kEpoch.addMSecs(999), 4), key(QStringLiteral("a"), kEpoch, 4));
    // Rounding down puts -500 ms in second -1. Cutting towards zero would give 0 and the same key
    // as the epoch.
    EXPECT_NE(key(QStringLiteral("a"), kEpoch.addMSecs(-500), 4), key(QStringLiteral("a"), kEpoch, 4));
    EXPECT_NE(key(QStringLiteral("a"), std::nullopt, 4), key(QStringLiteral("a"), kEpoch, 4));
    EXPECT_NE(key(QStringLiteral("a"), kEpoch, 5), key(QStringLiteral("a"), kEpoch, 4));
    // A precomposed and a decomposed spelling are different names.
    EXPECT_NE(key(QStringLiteral("\u00e5.jpg"), kEpoch, 4), key(QStringLiteral("a\u030a.jpg"), kEpoch, 4));
}

TEST(PhotoContentHasher, ChunksHashLikeTheWholeAndCountTheirBytes) {
    PhotoContentHasher hasher;
    // Nothing has been added yet, so this is the digest of empty input. The updates that follow
    // show that finalize leaves the hasher usable.
    EXPECT_EQ(hasher.finalize().hash,
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(hasher.finalize().byteCount, 0);
    hasher.update("ab");
    // An empty chunk changes neither hash nor count: 2 + 0 + 1 bytes give 3.
    hasher.update("");
    hasher.update("c");
    const PhotoContentHasher::Result result = hasher.finalize();
    EXPECT_EQ(result.hash, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(result.byteCount, 3);
    EXPECT_EQ(hasher.finalize(), result);
    EXPECT_EQ(PhotoContentHasher::hash("abc"), result.hash);
}

TEST(PhotosPassResults, ChurnRatioAndFailureKindsFollowTheirRules) {
    PhotosReconcileObservation observation;
    EXPECT_EQ(observation.localIdChurnRatio(), 0.0);
    observation.enumeratedCount = 4;
    observation.unknownLocalIdCount = 1;
    // One unknown id among four gives 0.25, which a double holds exactly, so EXPECT_EQ is enough.
    EXPECT_EQ(observation.localIdChurnRatio(), 0.25);
    EXPECT_EQ(photosAssetFailureKindFromRaw(QStringLiteral("readFailed")), PhotosAssetFailure::Kind::readFailed);
    // A text that names no kind gives nullopt and not some default kind.
    EXPECT_EQ(photosAssetFailureKindFromRaw(QStringLiteral("resourceFailed")), std::nullopt);
}

}  // namespace
}  // namespace quillborn
