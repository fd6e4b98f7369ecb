/*
 * Pins down what equality and hashing take into account in the records that messages carry. The
 * cases vary one field at a time, or the order of a list, and compare the results directly or
 * through the size of a QSet, which merges equal items.
 */
#include "contract/photos_records.h"
#include "contract/response_records.h"
#include "contract/run_state_records.h"

#include <gtest/gtest.h>

#include <QSet>

namespace quillborn {
namespace {

TEST(BackupClientEquality, AbsentFolderIdDiffersFromAnyPresentOne) {
    const BackupClientDTO withFolder{.id = "c1", .name = "Mac", .folderId = "f1"};
    const BackupClientDTO withoutFolder{.id = "c1", .name = "Mac", .folderId = std::nullopt};
    // A null QString still counts as a present value, because the optional holds it. It must not
    // be confused with std::nullopt.
    const BackupClientDTO emptyFolder{.id = "c1", .name = "Mac", .folderId = QString()};
    const BackupClientDTO renamed{.id = "c1", .name = "Other", .folderId = "f1"};

    EXPECT_NE(withFolder, withoutFolder);
    EXPECT_NE(withoutFolder, emptyFolder);
    EXPECT_EQ(withoutFolder, (BackupClientDTO{.id = "c1", .name = "Mac"}));
    EXPECT_NE(qHash(withFolder), qHash(withoutFolder));
    // Hashes may collide in general, but here they are expected to differ, which shows that an
    // absent folder and an empty one feed the hash differently.
    EXPECT_NE(qHash(withoutFolder), qHash(emptyFolder));
    EXPECT_EQ(qHash(withFolder), qHash(BackupClientDTO{.id = "c1", .name = "Mac", .folderId = "f1"}));
    EXPECT_NE(withFolder, renamed);
    EXPECT_EQ(withFolder.id, renamed.id);  // one identity
    // Three clients go in and the repeated one is merged, which leaves two.
    EXPECT_EQ((QSet<BackupClientDTO>{withFolder, withoutFolder, withFolder}).size(), 2);
}

TEST(PhotosRecordEquality, AlbumsCompareByAllFieldsAndPreviewsByOrder) {
    const PhotoAlbumSummaryDTO a{.title = "Semester", .count = 3};
    const PhotoAlbumSummaryDTO b{.title = "Semester", .count = 4};
    const PhotoAlbumSummaryDTO c{.title = "Hem", .count = 1};
    EXPECT_NE(a, b);
    EXPECT_EQ(a.identity(), b.identity());

    const PhotosRestorePreviewDTO first{.totalAssets = 4, .footprintBytes = 9, .albums = {a, c}};
    const PhotosRestorePreviewDTO reordered{.totalAssets = 4, .footprintBytes = 9, .albums = {c, a}};
    // Same albums and same totals, so only the order can make the two differ.
    EXPECT_NE(first, reordered);

    const PhotosStatusDTO never{.totalAssets = 1, .footprintBytes = 2, .lastRunAt = std::nullopt};
    EXPECT_EQ(never, (PhotosStatusDTO{.totalAssets = 1, .footprintBytes = 2}));
    // Second 0 is a real date in 1970 and must not be taken for a run that never happened.
    EXPECT_NE(never,
              (PhotosStatusDTO{
                  .totalAssets = 1, .footprintBytes = 2, .lastRunAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC)}));
}

TEST(ItemRecordHashing, FailedAndFilteredItemsHashOverBothTexts) {
    const QSet<FailedItemDTO> failed{
        {.path = "/a", .error = "x"}, {.path = "/a", .error = "y"}, {.path = "/a", .error = "x"}};
    // The first and third items agree in both texts and merge; the second differs only in its
    // error and stays.
    EXPECT_EQ(failed.size(), 2);
    const QSet<FilteredItemDTO> filtered{{.path = "/a", .reason = "r"}, {.path = "/b", .reason = "r"}};
    EXPECT_EQ(filtered.size(), 2);
}

TEST(PhotosSettings, OnlySkipSkipsCloudOnlyPhotos) {
    EXPECT_TRUE((PhotosSettingsDTO{.icloudMode = "skip"}).skipsCloudOnly());
    EXPECT_FALSE((PhotosSettingsDTO{.icloudMode = "download"}).skipsCloudOnly());
    // The match is case-sensitive, so "Skip" counts as an unknown text and the photos are
    // downloaded.
    EXPECT_FALSE((PhotosSettingsDTO{.icloudMode = "Skip"}).skipsCloudOnly());
}

}  // namespace
}  // namespace quillborn
