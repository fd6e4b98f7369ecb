// A Photos restore against the emulator: the manifest found, checked and
// planned, each resource downloaded once and copied to its further exports.

#include "api/download_error.h"
#include "files/private_cache.h"
#include "persistence/photos_manifest.h"
#include "persistence/photos_storage.h"
#include "restore/photos_restore_error.h"
#include "restore/photos_restore_service.h"
#include "restore/testing/restore_test_bed.h"

#include <gmock/gmock.h>

#include <QDir>

namespace quillborn::testing {
namespace {

using Manifest = PhotosManifest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An asset with one resource stored as `serverName`, exported as `filename`.
Manifest::Asset asset(const QString& key, const QString& serverName, const QString& filename) {
    // The server path ends in `serverName`, the name under which a test stores the file in the
    // photos folder and which the missing-file warning quotes. The export name is separate, so
    // "hx.bin" can come out as "x.jpg".
    return Manifest::Asset{.k = key,
                           .mt = "image",
                           .sub = 0,
                           .cd = std::nullopt,
                           .md = std::nullopt,
                           .w = 1,
                           .h = 1,
                           .dur = 0,
                           .fav = false,
                           .hid = false,
                           .fn = std::nullopt,
                           .res = {Manifest::Resource{.role = "original",
                                                      .sp = PhotosStorage::flatFolderServerPath() + "/" + serverName,
                                                      .h = std::nullopt,
                                                      .fn = filename,
                                                      .uti = std::nullopt,
                                                      .sz = 1}}};
}

// `members` holds the keys given to asset(). An asset listed in several albums is exported once
// into each of them.
Manifest::Album album(const QString& id, const QString& title, QStringList members) {
    return Manifest::Album{.id = id, .p = std::nullopt, .title = title, .kind = "userAlbum", .members = members};
}

// The pattern repeats the prefix that the service gives its temporary manifest. If the two drift
// apart, the checks for an empty result pass whatever was left behind.
QStringList manifestsInCache() {
    return QDir(PrivateCache::directory())
        .entryList({QStringLiteral("qb-photos-manifest-*")}, QDir::Files | QDir::Hidden);
}

// A listing that only this test's code wrote: sizes the emulator would not hold.
class CannedListing : public BackupFilelistProviding {
public:
    explicit CannedListing(BackupFilelistResponse listing) : listing_(std::move(listing)) {}
    // Gives the same listing for any folder id and ignores the token.
    QCoro::Task<BackupFilelistResponse> backupFilelist(QString, CancellationToken) override { co_return listing_; }
    // Without a co_ keyword this is a plain function, so it throws at the call itself rather than
    // through the task.
    QCoro::Task<FileListing> fileListing(QString, CancellationToken) override { throw std::logic_error("unused"); }

private:
    BackupFilelistResponse listing_;
};

// Fails each download with a message that holds a signed query and a token, the raw material for
// the check that warnings drop both.
class FailingDownloader : public PhotosResourceDownloading {
public:
    QCoro::Task<void> download(QString, QString, Options, CancellationToken) override {
        throw DownloadError::transport(
            QStringLiteral("Error transferring https://cdn.example/r/1?X-Sig=SECRET&access_token=TOKEN - closed"));
        // Never reached, but it makes the function a coroutine: the exception then travels in the
        // task and surfaces where the caller awaits it, as a real download's would.
        co_return;
    }
};

// Runs the service, or the executor alone, against the test bed's server and a local destination
// folder. Each test gets its own bed, with the photos folder made in SetUp before any file is put
// into it.
class PhotosRestoreTest : public ::testing::Test {
protected:
    QString clientId = QString::fromLatin1(RestoreTestBed::clientId);

    void SetUp() override { photosFolder = bed.folder(PhotosStorage::flatFolderName().toStdString()); }

    // `writtenFor` goes only into the manifest's content. The file name is built from the
    // fixture's own client id, so a manifest written for another client is still found and fails
    // later, in the validation.
    void putManifest(const QString& writtenFor, QList<Manifest::Asset> assets, QList<Manifest::Album> albums) {
        const Manifest manifest{.version = Manifest::currentVersion,
                                .clientId = writtenFor,
                                .updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                                .assets = std::move(assets),
                                .albums = std::move(albums)};
        bed.putFile(Manifest::filename(clientId).toStdString(), manifest.serialized());
    }

    // Without a listing of its own, a test uses the bed's files API. The settings store is the
    // bed's state database, so a setting stored there by a test is what the restore reads.
    PhotosRestoreService service(std::shared_ptr<BackupFilelistProviding> files = nullptr) {
        return PhotosRestoreService(files ? files : bed.filesAPI,
                                    std::make_shared<PhotosResourceDownloaderImpl>(*bed.downloadAPI), bed.stateDB,
                                    clientId, QString::fromStdString(bed.root));
    }

    PhotosRestoreSummary restore(PhotosRestoreExecutor::Progress progress = {},
                                 std::shared_ptr<BackupFilelistProviding> files = nullptr) {
        const PhotosRestoreService photos = service(std::move(files));
        const QString destination = bed.dest();
        const CancellationToken cancel;
        return bed.drive(photos.restore(destination, progress, cancel));
    }

    // Returns the PhotosRestoreError of a restore that is expected to fail; an exception of
    // another type passes through to the test.
    PhotosRestoreError restoreError(std::shared_ptr<BackupFilelistProviding> files = nullptr) {
        try {
            restore({}, std::move(files));
        } catch (const PhotosRestoreError& error) {
            return error;
        }
        ADD_FAILURE() << "the restore did not fail";
        // Only satisfies the return type, as the failure is already recorded. A test expecting
        // this very error still fails through ADD_FAILURE.
        return PhotosRestoreError::noManifest();
    }

    RestoreTestBed bed;
    std::string photosFolder;
};

// Asset x is in three albums: one download placed in the first, then two local copies, which gives
// 3 files written and 1 downloaded. Asset y is in one album and its file was never put on the
// server, which gives 1 missing.
TEST_F(PhotosRestoreTest, AResourceSharedByThreeExportsIsFetchedOnceAndAMissingOneIsCountedWithAWarning) {
    bed.putFile("hx.bin", "pixels of x", photosFolder);
    putManifest(clientId, {asset("x", "hx.bin", "x.jpg"), asset("y", "hy.bin", "y.jpg")},
                {album("1", "A", {"x", "y"}), album("2", "B", {"x"}), album("3", "C", {"x"})});

    QList<PhotosRestoreSummary> reports;
    const PhotosRestoreSummary summary = restore([&](const PhotosRestoreSummary& s) { reports.append(s); });

    EXPECT_EQ(summary.filesWritten, 3);
    EXPECT_EQ(summary.resourcesDownloaded, 1);
    EXPECT_EQ(summary.missingResources, 1);
    EXPECT_THAT(summary.warnings, ElementsAre("no server file for hy.bin — 1 export(s) skipped"));
    // One report for each resource, not for each file: hx.bin after its two copies, hy.bin when it
    // is skipped. Nothing changes the counts after that, so the last report equals the returned
    // summary.
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.last(), summary);
    // The manifest and the one resource: nothing else was fetched.
    EXPECT_EQ(bed.downloads("GET").size(), 2u);
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()), QStringList({"A/", "A/x.jpg", "B/", "B/x.jpg", "C/", "C/x.jpg"}));
    for (const char* path : {"A/x.jpg", "B/x.jpg", "C/x.jpg"})
        EXPECT_EQ(RestoreTestBed::contentOf(bed.dest(path)), "pixels of x") << path;
    // The success path has to remove the temporary manifest too.
    EXPECT_TRUE(manifestsInCache().isEmpty());
}

// The mismatch shows only in the downloaded content, so a temporary file did exist here and its
// absence afterwards proves the cleanup.
TEST_F(PhotosRestoreTest, AManifestOfAnotherClientIsRefusedAndLeavesNoTemporaryFile) {
    putManifest(QStringLiteral("OTHER"), {}, {});

    const PhotosRestoreError error = restoreError();
    EXPECT_EQ(error.kind(), PhotosRestoreError::Case::manifestInvalid);
    EXPECT_TRUE(error.detail().startsWith("manifest clientId mismatch (expected ")) << error.detail().toStdString();
    EXPECT_TRUE(manifestsInCache().isEmpty());
    // The executor creates the export folder, and a refused manifest never gets that far.
    EXPECT_FALSE(QDir(bed.dest()).exists());
}

// The listed size is the cap plus one, 134217728 + 1 = 134217729, the smallest size refused. The
// listing needs no photos folder, because the size is checked before that folder is looked up.
TEST_F(PhotosRestoreTest, AManifestListedAboveTheCapIsRefusedBeforeAnyDownload) {
    const QString root = QString::fromStdString(bed.root);
    BackupFilelistResponse listing;
    listing.files.append(BackupFile{.id = "M1",
                                    .parentId = root,
                                    .size = PhotosRestoreService::manifestByteCap + 1,
                                    .name = Manifest::filename(clientId)});

    const PhotosRestoreError error = restoreError(std::make_shared<CannedListing>(listing));
    EXPECT_EQ(error,
              PhotosRestoreError::manifestInvalid(QStringLiteral("manifest too large (134217729 > 134217728 bytes)")));
    EXPECT_TRUE(bed.downloads("GET").empty());
    EXPECT_TRUE(manifestsInCache().isEmpty());
}

// No file in the listing has the parent "GONE". Had the stale id been used, hx.bin would count as
// missing and the restore would still end without an error, so the counts are what tells the two
// outcomes apart.
TEST_F(PhotosRestoreTest, ARememberedFolderIdTheListingNoLongerHoldsGivesWayToTheListing) {
    bed.putFile("hx.bin", "pixels of x", photosFolder);
    putManifest(clientId, {asset("x", "hx.bin", "x.jpg")}, {});
    const QString key = PhotosStorage::folderIdSettingKey(clientId);
    const QString staleId = QStringLiteral("GONE");
    bed.drive(bed.stateDB->setUserSetting(key, staleId));

    const PhotosRestoreSummary summary = restore();
    EXPECT_EQ(summary.resourcesDownloaded, 1);
    EXPECT_EQ(summary.missingResources, 0);
}

// Calls the executor directly with a handwritten plan, so the refusal is tested without relying on
// the planner to produce such paths.
TEST_F(PhotosRestoreTest, ExportPathsLeavingTheExportFolderAreRefused) {
    const QString fileId = bed.putFile("hx.bin", "pixels of x", photosFolder);
    // The export root is a subfolder of the destination, so a file or folder escaping by one ".."
    // would appear beside "export/" in the tree checked at the end.
    const PhotosRestoreExecutor executor(std::make_shared<PhotosResourceDownloaderImpl>(*bed.downloadAPI),
                                         bed.dest(QStringLiteral("export")), {{QStringLiteral("hx.bin"), fileId}});
    PhotosRestorePlan plan;
    plan.directories = {"ok", "../up"};
    // All three jobs name the same resource. The two unsafe ones are dropped before the jobs are
    // grouped, so one download and one written file remain.
    plan.jobs = {{"hx.bin", "ok/x.jpg"}, {"hx.bin", "../escape.jpg"}, {"hx.bin", bed.dest("absolute.jpg")}};

    const PhotosRestoreExecutor::Progress noProgress;
    const CancellationToken cancel;
    const PhotosRestoreSummary summary = bed.drive(executor.run(plan, noProgress, cancel));
    EXPECT_EQ(summary.filesWritten, 1);
    // Folders are handled before jobs, which fixes the order of the warnings.
    EXPECT_THAT(summary.warnings,
                ElementsAre("unsafe export folder skipped: ../up", "unsafe export path skipped: ../escape.jpg",
                            "unsafe export path skipped: " + bed.dest("absolute.jpg")));
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()), QStringList({"export/", "export/ok/", "export/ok/x.jpg"}));
}

TEST_F(PhotosRestoreTest, AFailedDownloadIsAWarningWithoutSignedUrlsOrTokens) {
    // The file id has to be known here: without an entry for hx.bin the run would count it as
    // missing and never call the downloader.
    const PhotosRestoreExecutor executor(std::make_shared<FailingDownloader>(), bed.dest(),
                                         {{QStringLiteral("hx.bin"), QStringLiteral("F1")}});
    PhotosRestorePlan plan;
    plan.directories = {"A"};
    plan.jobs = {{"hx.bin", "A/x.jpg"}};

    const PhotosRestoreExecutor::Progress noProgress;
    const CancellationToken cancel;
    const PhotosRestoreSummary summary = bed.drive(executor.run(plan, noProgress, cancel));
    EXPECT_EQ(summary.filesWritten, 0);
    // Fatal on purpose, since the next check reads the first element.
    ASSERT_EQ(summary.warnings.size(), 1);
    // The query is gone from the question mark on, while the path and the words after the URL stay
    // readable.
    EXPECT_THAT(summary.warnings[0].toStdString(), HasSubstr("download failed for hx.bin: Transport error: "
                                                             "Error transferring https://cdn.example/r/1 - closed"));
    // Plan folders are made before the first download, so "A/" remains although its only file
    // failed.
    EXPECT_EQ(RestoreTestBed::treeOf(bed.dest()), QStringList({"A/"}));
}

// Checks the downloader alone, in three steps: replacing an existing file, a bounded private read,
// and a destination whose folder does not exist.
TEST_F(PhotosRestoreTest, TheDownloaderReplacesAFileBoundsAPrivateReadAndNamesAPathItCannotCreate) {
    const QString fileId = bed.putFile("hx.bin", "fresh bytes", photosFolder);
    PhotosResourceDownloaderImpl downloader(*bed.downloadAPI);
    const CancellationToken cancel;
    QDir().mkpath(bed.dest());

    const QString existing = bed.dest(QStringLiteral("x.jpg"));
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the new content, 22 bytes against 11, so a file overwritten without being cut
    // would keep a visible tail.
    old.write("old and longer content");
    old.close();
    const PhotosResourceDownloading::Options plain;
    bed.drive(downloader.download(fileId, existing, plain, cancel));
    EXPECT_EQ(RestoreTestBed::contentOf(existing), "fresh bytes");

    // At most the bound + 1 bytes, in a file only its owner may read.
    const QString bounded = bed.dest(QStringLiteral("manifest.json"));
    // A bound of 4 lets 5 bytes through, and "fresh bytes" becomes "fresh". The extra byte is how
    // a caller sees that the bound was exceeded.
    const PhotosResourceDownloading::Options privateBounded{.maxBytes = 4, .mode = 0600};
    bed.drive(downloader.download(fileId, bounded, privateBounded, cancel));
    EXPECT_EQ(RestoreTestBed::contentOf(bounded), "fresh");
    // On Unix, Qt reports the current user's rights next to the owner's, so mode 0600 appears as
    // four flags.
    EXPECT_EQ(QFile::permissions(bounded), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // The folder "missing" is never created. The downloader does not make parent folders, and its
    // error has to carry the exact path it was given.
    const QString unwritable = bed.dest(QStringLiteral("missing/x.jpg"));
    try {
        bed.drive(downloader.download(fileId, unwritable, plain, cancel));
        ADD_FAILURE() << "the download did not fail";
    } catch (const PhotosRestoreError& error) {
        EXPECT_EQ(error, PhotosRestoreError::writeFailed(unwritable));
    }
}

}  // namespace
}  // namespace quillborn::testing
