// The resource uploader's names and reserved folder, the orphan clean-up's
// limits, and where temporary copies live.

#include "persistence/photos_storage.h"
#include "photos/photo_temporary_files.h"
#include "photos/photos_orphan_cleanup.h"
#include "photos/testing/photos_test_bed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileInfo>

namespace quillborn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PhotosTestBed;

// The rows pin the order of choice: the file name's extension wins even when the type disagrees,
// and a name that is empty, absent or without a dot falls back to the type. Type identifiers match
// by exact case, so "Public.jpeg" yields no extension, just like an unknown type.
TEST(PhotosResourceUploader, ServerNamesTakeTheFileExtensionElseTheTypeIdentifiers) {
    const QString h = QStringLiteral("hash");
    const struct {
        std::optional<QString> filename;
        std::optional<QString> type;
        QString expected;
    } cases[] = {
        {QStringLiteral("IMG_0001.HEIC"), QStringLiteral("public.jpeg"), QStringLiteral("hash.heic")},
        {QStringLiteral("IMG_0001"), QStringLiteral("public.jpeg"), QStringLiteral("hash.jpg")},
        {QStringLiteral("raw"), QStringLiteral("com.adobe.raw-image"), QStringLiteral("hash.dng")},
        {std::nullopt, QStringLiteral("public.aac-audio"), QStringLiteral("hash.m4a")},
        {QString(), QStringLiteral("public.mpeg-4-audio"), QStringLiteral("hash.m4a")},
        {QString(), std::nullopt, QStringLiteral("hash")},
        {QString(), QStringLiteral("Public.jpeg"), QStringLiteral("hash")},
        {QString(), QStringLiteral("public.unknown"), QStringLiteral("hash")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhotoKitResourceUploader::serverFileName(h, c.filename, c.type), c.expected);
    }
}

// backup() makes a new uploader each time, so the second pass has no folder id in memory and must
// take it from the state database.
TEST(PhotosResourceUploader, AStoredFolderIdIsUsedWithoutListingOrCreating) {
    PhotosTestBed bed;
    bed.library->addStill("A", "IMG_1.JPG", "one");
    bed.backup();
    // Drops the first pass's requests, which include finding and creating the folder, so the
    // checks below see the second pass alone.
    bed.api.emu.clearRequests();
    bed.library->addStill("B", "IMG_2.JPG", "two");

    bed.backup();

    EXPECT_TRUE(bed.requestsContaining("GET", "/client/filelist").empty());
    EXPECT_TRUE(bed.requestsContaining("POST", "/files").empty());
    EXPECT_EQ(bed.serverNamesIn(bed.photosFolderId()).size(), 2u);
}

TEST(PhotosResourceUploader, AFolderDeletedOnTheServerIsResolvedAgainAndTheUploadRepeated) {
    PhotosTestBed bed;
    bed.library->addStill("A", "IMG_1.JPG", "one");
    bed.backup();
    const std::string lost = bed.photosFolderId();
    // Deletes the folder behind the uploader's back: the state database still holds the lost id,
    // and the next pass runs into it when it uploads B.
    bed.run(bed.files->deleteItem(QString::fromStdString(lost), CancellationToken::none()));
    bed.library->addStill("B", "IMG_2.JPG", "two");

    const PhotosBackupSummary summary = bed.backup();

    EXPECT_EQ(summary.failedAssets, 0);
    // Only B is sent. The upload that failed with 404 is not counted, and the repeat does not turn
    // the asset into a failure.
    EXPECT_EQ(summary.resourcesUploaded, 1);
    const std::string found = bed.photosFolderId();
    ASSERT_FALSE(found.empty());
    EXPECT_NE(found, lost);
    // The new id must also replace the stored one, or the next pass would start from the deleted
    // folder again.
    EXPECT_EQ(bed.run(bed.db->userSetting(PhotosStorage::folderIdSettingKey(bed.client()))),
              QString::fromStdString(found));
    // The new folder holds B alone; A's file went with the old folder and is not sent again by
    // this pass.
    EXPECT_EQ(bed.serverNamesIn(found).size(), 1u);
}

// All four orphans carry valid server ids, so the path alone decides. Only abc.jpg lies directly
// in the reserved folder; the others are the folder itself, a file beside it and a file one level
// deeper.
TEST(PhotosOrphanCleanup, DeletesOnlyFilesDirectlyInTheReservedFolder) {
    PhotosTestBed bed;
    const std::string folder = bed.api.emu.createFolder(bed.rootFolderId, ".quillborn-photos");
    const std::string deeper = bed.api.emu.createFolder(folder, "sub");
    const std::string orphan = bed.api.emu.uploadFile(folder, "abc.jpg", "x");
    const std::string nested = bed.api.emu.uploadFile(deeper, "def.jpg", "y");
    // The manifest's name begins with the reserved folder's name, so a plain prefix test without
    // the slash would match it.
    const std::string manifest = bed.api.emu.uploadFile(bed.rootFolderId, ".quillborn-photos-manifest.C1.json", "{}");
    const QList<PhotoOrphanByte> orphans = {
        {QStringLiteral("abc"), QStringLiteral("/.quillborn-photos/abc.jpg"), QString::fromStdString(orphan)},
        {QStringLiteral("f"), QStringLiteral("/.quillborn-photos"), QString::fromStdString(folder)},
        {QStringLiteral("m"), QStringLiteral("/.quillborn-photos-manifest.C1.json"), QString::fromStdString(manifest)},
        {QStringLiteral("d"), QStringLiteral("/.quillborn-photos/sub/def.jpg"), QString::fromStdString(nested)},
    };

    bed.run(collectOrphanedPhotoBytes(orphans, bed.files, bed.db, bed.client(),
                                      QString::fromStdString(bed.rootFolderId), CancellationToken::none()));

    // Counts requests rather than results: the refused paths must not even reach the server.
    EXPECT_EQ(bed.requestsContaining("DELETE", "/files/").size(), 1u);
    EXPECT_THAT(bed.serverNamesIn(folder), ElementsAre("sub"));
    EXPECT_THAT(bed.serverNamesIn(deeper), ElementsAre("def.jpg"));
    // The path rule on its own: a name must follow the folder's slash, and ".." does not count as
    // one.
    EXPECT_TRUE(isDeletablePhotosResourcePath(QStringLiteral("/.quillborn-photos/abc.jpg")));
    EXPECT_FALSE(isDeletablePhotosResourcePath(QStringLiteral("/.quillborn-photos/")));
    EXPECT_FALSE(isDeletablePhotosResourcePath(QStringLiteral("/.quillborn-photos/..")));
}

// Without a server id the file is found by its name in the folder. The missing zzz.jpg must not
// make the run fail, and keep.jpg stays because no orphan names it.
TEST(PhotosOrphanCleanup, FindsOrphansWithoutIdsByNameInTheReservedFolder) {
    PhotosTestBed bed;
    const std::string folder = bed.api.emu.createFolder(bed.rootFolderId, ".quillborn-photos");
    bed.api.emu.uploadFile(folder, "abc.jpg", "x");
    bed.api.emu.uploadFile(folder, "keep.jpg", "y");
    const QList<PhotoOrphanByte> orphans = {
        {QStringLiteral("abc"), QStringLiteral("/.quillborn-photos/abc.jpg"), std::nullopt},
        {QStringLiteral("zzz"), QStringLiteral("/.quillborn-photos/zzz.jpg"), std::nullopt},
    };

    bed.run(collectOrphanedPhotoBytes(orphans, bed.files, bed.db, bed.client(),
                                      QString::fromStdString(bed.rootFolderId), CancellationToken::none()));

    EXPECT_THAT(bed.serverNamesIn(folder), ElementsAre("keep.jpg"));
}

TEST(PhotoTemporaryFiles, CopiesArePrivateFilesInAPrivateFolderUnderTmpdirWhenSet) {
    QTemporaryDir tmp;
    // The variable belongs to the whole process, so it is saved here and put back after each
    // change. qgetenv gives an empty array both for an unset and for an empty variable.
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    // Must be asked while TMPDIR points at the test's directory; the folder is used further down,
    // after the variable has been restored.
    const QString folder = PhotoTemporaryFiles::directory();
    qputenv("TMPDIR", saved);
    // qputenv with an empty value would leave TMPDIR set but empty, so an empty saved value is
    // turned back into an unset one.
    if (saved.isEmpty()) {
        qunsetenv("TMPDIR");
    }
    EXPECT_TRUE(folder.startsWith(tmp.path() + QStringLiteral("/quillborn-")));
    struct stat info {};
    // lstat does not follow a symbolic link, so the modes checked here and below are those of the
    // entry itself.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The descriptor passes to the caller, who has to close it; closing leaves the file in place
    // for the checks that follow.
    const PhotoTemporaryFiles::Created created = PhotoTemporaryFiles::create(folder);
    ASSERT_GE(created.fd, 0);
    ::close(created.fd);
    ASSERT_EQ(::lstat(QFile::encodeName(created.path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(QFileInfo(created.path).fileName().startsWith(QStringLiteral("qb-photo-")));
    // The 9 is the length of "qb-photo-".
    EXPECT_EQ(QFileInfo(created.path).fileName().size(), 9 + 36);

    // Without TMPDIR: the private cache folder.
    qunsetenv("TMPDIR");
    EXPECT_TRUE(PhotoTemporaryFiles::directory().endsWith(QStringLiteral("/quillborn")));
    if (!saved.isEmpty()) {
        qputenv("TMPDIR", saved);
    }
    // The file created above was closed but not removed, so it is the single leftover the sweep
    // finds.
    EXPECT_EQ(PhotoTemporaryFiles::sweepLeftovers(folder), 1);
}

}  // namespace
}  // namespace quillborn
