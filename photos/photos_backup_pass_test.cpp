// Whole Photos passes against the emulator with a fixture library: what
// lands on the server, what the store keeps, and how failures end or skip.

#include "api/api_error.h"
#include "api/upload_error.h"
#include "persistence/photos_manifest.h"
#include "persistence/photos_manifest_writer.h"
#include "persistence/photos_storage.h"
#include "photos/photo_content_hasher.h"
#include "photos/testing/photos_test_bed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>

namespace quillborn {
namespace {

using platform::PhotoLibraryError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PhotosTestBed;
using ::testing::StartsWith;

// The name a stored file is expected to have on the server: the hash of its bytes followed by the
// extension. IMG_1.JPG with "same bytes" is looked for as that hash plus ".jpg", in lower case and
// without any trace of the original filename.
std::string named(const char* bytes, const char* extension) {
    return (PhotoContentHasher::hash(QByteArray(bytes)) + QLatin1String(extension)).toStdString();
}

// Adds up both methods, so a result of zero rules out upload requests sent by POST as well as by
// PUT.
std::size_t uploadRequests(const PhotosTestBed& bed) {
    return bed.requestsContaining("POST", "/upload").size() + bed.requestsContaining("PUT", "/upload").size();
}

// Gets a typed copy out of a stored exception by rethrowing it, which needs a non-null pointer.
// The handler for E has to stand before the one for std::exception, or an E derived from it would
// be reported as the wrong error.
template <class E>
E thrown(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E& expected) {
        return expected;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
    }
    // There is no E to return after a mismatch, so the test is left by an exception once the
    // failure has been recorded.
    throw std::runtime_error("no such error");
}

// A and B have equal bytes and C differs, so three assets lead to two uploads and one
// deduplication. The second pass then has to recognise all three without reading the library.
TEST(PhotosBackupPass, IdenticalPrimariesAreStoredOnceAndAnUnchangedSecondPassSendsNothing) {
    PhotosTestBed bed;
    bed.library->addStill("A", "IMG_1.JPG", "same bytes");
    bed.library->addStill("B", "IMG_2.JPG", "same bytes");
    bed.library->addStill("C", "IMG_3.PNG", "other bytes");

    const PhotosBackupSummary first = bed.backup();

    EXPECT_EQ(first.assetsPersisted, 3);
    EXPECT_EQ(first.resourcesUploaded, 2);
    EXPECT_EQ(first.resourcesDeduped, 1);
    const std::string folder = bed.photosFolderId();
    ASSERT_FALSE(folder.empty());
    EXPECT_THAT(bed.serverNamesIn(folder),
                ::testing::UnorderedElementsAre(named("same bytes", ".jpg"), named("other bytes", ".png")));
    // Deduplication concerns the server file, not the records: the store still holds three
    // resources, and two of them point to the same server path.
    const PhotosManifestSnapshot snapshot = bed.run(bed.db->photosManifestSnapshot(bed.client()));
    QStringList paths;
    for (const auto& resources : snapshot.resourcesByAssetKey) {
        for (const PhotoResource& resource : resources) {
            paths.append(resource.serverPath.value_or(QString()));
        }
    }
    paths.sort();
    ASSERT_EQ(paths.size(), 3);
    EXPECT_EQ(paths.count(QStringLiteral("/.quillborn-photos/") + QString::fromStdString(named("same bytes", ".jpg"))),
              2);
    // The pass keeps the folder's id in the settings, under a key made for this client.
    EXPECT_EQ(bed.run(bed.db->userSetting(PhotosStorage::folderIdSettingKey(bed.client()))),
              QString::fromStdString(folder));

    // The manifest goes to the client root, and only when it changed.
    auto manifestUploader = std::make_shared<PhotosManifestUploaderImpl>(
        *bed.uploadAPI, QString::fromStdString(bed.rootFolderId), bed.clock, CancellationToken::none());
    PhotosManifestWriter writer(bed.db, manifestUploader, bed.client());
    EXPECT_EQ(bed.run(writer.writeIfChanged(bed.clock.now())).kind, PhotosManifestWriter::Outcome::Kind::wrote);
    EXPECT_THAT(bed.serverNamesIn(bed.rootFolderId),
                ::testing::Contains(PhotosManifest::filename(bed.client()).toStdString()));

    // Both logs are emptied here, so the checks below see only what the second pass and the second
    // manifest write do.
    bed.api.emu.clearRequests();
    bed.library->reads.clear();
    const PhotosBackupSummary second = bed.backup();
    EXPECT_EQ(second.assetsReused, 3);
    EXPECT_EQ(second.resourcesUploaded, 0);
    EXPECT_THAT(bed.library->reads, IsEmpty());
    EXPECT_EQ(bed.run(writer.writeIfChanged(bed.clock.now())).kind, PhotosManifestWriter::Outcome::Kind::unchanged);
    // This covers the manifest too: the request log was cleared before the second write, so a
    // manifest sent again would be counted here.
    EXPECT_EQ(uploadRequests(bed), 0u);
    // The generation stays at 1 because the second write found nothing new.
    EXPECT_EQ(bed.run(bed.db->latestPhotoManifestGeneration(bed.client()))->generation, 1);
}

// The folder is needed before a primary can be uploaded, so the name conflict shows up as a
// failure of each asset in turn and not as an error that ends the pass.
TEST(PhotosBackupPass, AReservedNameTakenByASelectionFailsEveryAssetAndCreatesNoFolder) {
    PhotosTestBed bed;
    QTemporaryDir local;
    // The selection is added in the regular way first and renamed by SQL afterwards, which gets
    // the reserved name into the row.
    bed.run(bed.db->addSelection(local.path(), bed.client(), std::nullopt, bed.clock.now()));
    // New selections never get the reserved name; one stored before that rule can have it.
    bed.run(bed.db->dbPool().write([](db::Connection& c) {
        c.execute("UPDATE selection_paths SET serverRootName = ?", PhotosStorage::flatFolderName());
    }));
    bed.library->addStill("A", "IMG_1.JPG", "one");
    bed.library->addStill("B", "IMG_2.JPG", "two");

    const PhotosBackupSummary summary = bed.backup();

    EXPECT_EQ(summary.failedAssets, 2);
    ASSERT_EQ(summary.failures.size(), 2);
    for (const PhotosAssetFailure& failure : summary.failures) {
        // The kind tells which step failed, here the one that stores the primary, while the text
        // below names the case of the error itself. That is why uploadFailed goes together with a
        // description that begins with readFailed.
        EXPECT_EQ(failure.kind, PhotosAssetFailure::Kind::uploadFailed);
        EXPECT_EQ(failure.errorDescription,
                  QStringLiteral("readFailed(Photos storage folder name is taken by a backup selection)"));
    }
    // Folders are created by a POST to /files, so an empty list shows that no creation was even
    // tried. The setting has to stay unset as well, or a later pass would start from a folder id
    // that was never valid.
    EXPECT_TRUE(bed.requestsContaining("POST", "/files").empty());
    EXPECT_TRUE(bed.photosFolderId().empty());
    EXPECT_EQ(bed.run(bed.db->userSetting(PhotosStorage::folderIdSettingKey(bed.client()))), std::nullopt);
}

// The reserved folder is identified by its name and its parent together. Both folders here have
// the right name, but only one lies directly under the client root.
TEST(PhotosBackupPass, AnExistingReservedFolderUnderTheRootIsReusedAndADeeperOneIgnored) {
    PhotosTestBed bed;
    // This one is created first, so a lookup that stopped at the first matching name could settle
    // on it.
    const std::string deeper =
        bed.api.emu.createFolder(bed.api.emu.createFolder(bed.rootFolderId, "Docs"), ".quillborn-photos");
    const std::string existing = bed.api.emu.createFolder(bed.rootFolderId, ".quillborn-photos");
    bed.library->addStill("A", "IMG_1.JPG", "one");

    bed.backup();

    // An adopted folder must not be created a second time; its id is stored just like that of a
    // new one.
    EXPECT_TRUE(bed.requestsContaining("POST", "/files").empty());
    EXPECT_THAT(bed.serverNamesIn(existing), ElementsAre(named("one", ".jpg")));
    EXPECT_THAT(bed.serverNamesIn(deeper), IsEmpty());
    EXPECT_EQ(bed.run(bed.db->userSetting(PhotosStorage::folderIdSettingKey(bed.client()))),
              QString::fromStdString(existing));
}

// Status 507 on the first upload means that no other asset could be stored either, so the pass
// ends with the upload error itself and does not go on to B.
TEST(PhotosBackupPass, AFullAccountEndsThePassWithoutAFailureRecord) {
    PhotosTestBed bed;
    bed.library->addStill("A", "IMG_1.JPG", "one");
    bed.library->addStill("B", "IMG_2.JPG", "two");
    bed.api.emu.queueFault({.method = "POST", .path = "/upload/resumable", .status = 507});

    const UploadError error = thrown<UploadError>(bed.failedBackup());

    EXPECT_EQ(error.kind(), UploadError::Kind::outOfRemoteSpace);
    // The abort is thrown before the asset would be recorded as failed, since a full account says
    // nothing about this particular photo.
    EXPECT_THAT(bed.run(bed.db->failedPhotoAssets(bed.client())), IsEmpty());
    // B is never read, which shows that the pass stopped at once and did not wait for a third
    // failure.
    EXPECT_THAT(bed.library->reads, ElementsAre("A/original"));
    // A's primary had already been written to a temporary file when the upload was refused, so the
    // abort has to remove it.
    EXPECT_THAT(bed.temporaryFiles(), IsEmpty());
}

// Each asset uses up one of the three faults: A raises the counter to 1, B to 2, and C to 3, which
// ends the pass. D is there to show that nothing is read after that.
TEST(PhotosBackupPass, ThreeServerErrorsInARowEndThePassAsServerUnreachable) {
    PhotosTestBed bed;
    for (const char* id : {"A", "B", "C", "D"}) {
        // The bytes differ for each asset, so none can be deduplicated and each needs an upload of
        // its own.
        bed.library->addStill(id, QStringLiteral("%1.JPG").arg(id), QByteArray("bytes of ") + id);
    }
    bed.api.emu.queueFault({.method = "POST", .path = "/upload/resumable", .status = 503, .times = 3});

    const APIError error = thrown<APIError>(bed.failedBackup());

    EXPECT_EQ(error.description(), QStringLiteral("Server unreachable (3 consecutive 5xx/transport failures)"));
    const QList<PhotoFailedAsset> failed = bed.run(bed.db->failedPhotoAssets(bed.client()));
    EXPECT_EQ(failed.size(), 2);  // the first two; the third ended the pass
    EXPECT_THAT(bed.library->reads, ElementsAre("A/original", "B/original", "C/original"));
}

// A primary that exists only in the cloud counts as skipped, not failed. The skip is remembered,
// so passes within the next day count it again without asking the library.
TEST(PhotosBackupPass, ACloudOnlyPrimaryIsSkippedAndNotReadAgainWithinADay) {
    PhotosTestBed bed;
    // The date is kept because the skip is stored together with it and the lookup below asks for
    // the same one.
    const std::optional<QDateTime> modified = bed.library->addStill("A", "IMG_1.JPG", "one").asset().modificationDate;
    bed.library->fault("A", PhotoResourceRole::original).cloudOnly = true;

    const PhotosBackupSummary first = bed.backup();
    EXPECT_EQ(first.skippedCloudOnly, 1);
    EXPECT_EQ(first.failedAssets, 0);
    // The mode is "skip" because this pass may not use the network; 86,400 seconds is the day for
    // which the entry holds.
    EXPECT_TRUE(bed.run(bed.db->isCloudOnlySkipCached(bed.client(), QStringLiteral("A"), modified,
                                                      QStringLiteral("skip"), 86'400, bed.clock.now())));

    // 23 hours are 82,800 seconds, still short of the 86,400 second limit, so the entry applies.
    bed.clock.advance(std::chrono::hours(23));
    bed.library->reads.clear();
    const PhotosBackupSummary second = bed.backup();
    EXPECT_EQ(second.skippedCloudOnly, 1);
    EXPECT_THAT(bed.library->reads, IsEmpty());

    // With downloads allowed the asset is read, stored, and its skip forgotten.
    bed.options.allowsNetworkAccess = true;
    // The cloud-only fault is still set on the fixture. Only the option has changed, and the entry
    // made under "skip" does not hold back a pass that may download.
    const PhotosBackupSummary third = bed.backup();
    EXPECT_EQ(third.assetsPersisted, 1);
    EXPECT_EQ(third.skippedCloudOnly, 0);
    EXPECT_FALSE(bed.run(bed.db->isCloudOnlySkipCached(bed.client(), QStringLiteral("A"), std::nullopt,
                                                       QStringLiteral("skip"), 86'400, bed.clock.now())));
    EXPECT_THAT(bed.run(bed.db->failedPhotoAssets(bed.client())), IsEmpty());
}

// A failed secondary resource does not cost the asset its primary: the asset is persisted but
// marked so that the next pass cannot reuse it. Once a pass succeeds with both resources, reuse
// works again.
TEST(PhotosBackupPass, AFailedPairedVideoKeepsTheAssetIncompleteAndIsReadAgainNextPass) {
    PhotosTestBed bed;
    bed.library->addStill("A", "IMG_1.JPG", "still").pairedVideo("IMG_1.MOV", "video bytes");
    // The read breaks off after 3 of the 11 bytes, so a partly written file may be left to clean
    // up.
    bed.library->fault("A", PhotoResourceRole::pairedVideo).failAfterBytes = 3;

    const PhotosBackupSummary first = bed.backup();

    EXPECT_EQ(first.assetsPersisted, 1);
    EXPECT_EQ(first.failedResources, 1);
    EXPECT_EQ(first.failedAssets, 0);
    const PhotosManifestSnapshot snapshot = bed.run(bed.db->photosManifestSnapshot(bed.client()));
    ASSERT_EQ(snapshot.assets.size(), 1);
    // The placeholder date stands in for the real one. It does not match the library's date, and
    // this is what makes the next pass read the asset again.
    EXPECT_EQ(snapshot.assets[0].modificationDate, PhotosBackupCoordinator::incompleteAssetDate());
    const QList<PhotoFailedAsset> failed = bed.run(bed.db->failedPhotoAssets(bed.client()));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].kind, QStringLiteral("resourceFailed"));
    // The record belongs to the whole asset, so the role at the start of the text is what tells
    // which resource failed.
    EXPECT_THAT(failed[0].errorDescription.toStdString(), StartsWith("pairedVideo: "));
    EXPECT_THAT(bed.temporaryFiles(), IsEmpty());

    bed.library->clearFaults();
    bed.library->reads.clear();
    const PhotosBackupSummary second = bed.backup();
    EXPECT_EQ(second.assetsReused, 0);
    // The primary is read again too, because an incomplete asset is redone as a whole.
    EXPECT_THAT(bed.library->reads, ElementsAre("A/original", "A/pairedVideo"));
    EXPECT_THAT(bed.run(bed.db->failedPhotoAssets(bed.client())), IsEmpty());
    // A third pass reuses the asset, so the second one must have replaced the placeholder date.
    EXPECT_EQ(bed.backup().assetsReused, 1);
}

// Cancels at the worst moment for clean-up: the primary's temporary file may still exist when the
// paired video is about to be read.
TEST(PhotosBackupPass, CancellingDuringASecondaryResourceLeavesNoTemporaryFile) {
    PhotosTestBed bed;
    bed.library->addStill("A", "IMG_1.JPG", "still").pairedVideo("IMG_1.MOV", "video bytes");
    bed.library->beforeRead = [&bed](const QString&, PhotoResourceRole role) {
        if (role == PhotoResourceRole::pairedVideo) {
            bed.cancelSource.cancel();
        }
    };
    int reports = 0;

    EXPECT_THROW(bed.backup([&reports](const PhotosBackupSummary&) { ++reports; }), CancelledError);

    EXPECT_THAT(bed.temporaryFiles(), IsEmpty());
    // Progress is reported before the cancellation is thrown, so the caller gets the final counts.
    // How many reports come earlier is left open.
    EXPECT_GE(reports, 1);
    const PhotosManifestSnapshot snapshot = bed.run(bed.db->photosManifestSnapshot(bed.client()));
    EXPECT_THAT(snapshot.assets, IsEmpty());  // the asset row is never written
}

// The library is empty, so the pass creates no temporary files of its own and the result depends
// on the sweep alone.
TEST(PhotosBackupPass, LeftoverTemporaryFilesAreSweptBeforeAPass) {
    PhotosTestBed bed;
    // The name has the prefix of the pass's own temporary files; the file is closed at once and
    // stays on disk, as after a crash.
    QFile leftover(bed.temporaryDir.filePath(QStringLiteral("qb-photo-00000000-0000-0000-0000-000000000000")));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    QFile unrelated(bed.temporaryDir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(unrelated.open(QIODevice::WriteOnly));
    unrelated.close();

    bed.backup();

    EXPECT_THAT(bed.temporaryFiles(), IsEmpty());
    // The sweep goes by name, so a foreign file in the same directory has to survive.
    EXPECT_TRUE(unrelated.exists());
}

}  // namespace
}  // namespace quillborn
