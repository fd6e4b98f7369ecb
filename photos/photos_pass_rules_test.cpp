// The pass's bookkeeping without a server in the way: the gate, progress and
// checkpoints, the failure cap, album members and the reconcile observation.

#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "persistence/state_db.h"
#include "photos/photos_backup_coordinator.h"
#include "photos/photos_uploaders.h"
#include "platform/testing/fixture_photo_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn {
namespace {

using platform::EnumeratedAlbum;
using platform::PhotoAuthorizationStatus;
using platform::PhotoLibraryError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stores every upload under its name, as the reserved folder would.
class RecordingUploader final : public PhotoResourceUploading {
public:
    // Reads neither the file nor the token: the upload succeeds at once, and only the hash is
    // recorded, in call order. The name comes from the real serverFileName, so stored paths have
    // the same form as in a real pass.
    QCoro::Task<PhotoResourceLocation> uploadResource(QString, QString contentHash, qint64, PhotoResourceRole,
                                                      std::optional<QString> originalFilename,
                                                      std::optional<QString> uniformTypeIdentifier,
                                                      CancellationToken) override {
        uploads.append(contentHash);
        co_return PhotoResourceLocation{
            QStringLiteral("/.quillborn-photos/")
                + PhotoKitResourceUploader::serverFileName(contentHash, originalFilename, uniformTypeIdentifier),
            std::nullopt};
    }
    QStringList uploads;
};

// Each pass() builds a new coordinator over the same library, uploader and database, so a second
// pass in one test finds what the first one stored. `reports` and `checkpoints` keep growing
// across passes until the test resets them.
class PhotosPassRules : public ::testing::Test {
protected:
    PhotosPassRules() {
        StateDBOptions dbOptions{.clock = clock, .homeFolder = [] { return QStringLiteral("/home/nobody"); }};
        db = std::make_shared<StateDB>(dir.filePath(QStringLiteral("state.sqlite")), dbOptions);
        // Temporary copies share the directory with the database, which lets a test look there for
        // leftovers by name pattern.
        options.temporaryDirectory = dir.path();
    }

    // Runs one pass to its end and returns the summary; an exception from the pass reaches the
    // test. With the default of 0 for checkpointEvery no checkpoint is called.
    PhotosBackupSummary pass(int checkpointEvery = 0, PhotosBackupCoordinator::Reconcile reconcile = {}) {
        auto coordinator =
            std::make_shared<PhotosBackupCoordinator>(library, uploader, db, QStringLiteral("C1"), options, clock);
        const PhotosBackupCoordinator::Progress progress = [this](const PhotosBackupSummary& s) { reports.append(s); };
        const PhotosBackupCoordinator::Checkpoint checkpoint = [this]() -> QCoro::Task<void> {
            ++checkpoints;
            co_return;
        };
        const CancellationToken cancel = CancellationToken::none();
        return runAsync(coordinator->run(progress, checkpointEvery, checkpoint, reconcile, cancel));
    }

    // Declared first and so destroyed last, after the fixture has let go of the database stored in
    // it.
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<StateDB> db;
    std::shared_ptr<platform::testing::FixturePhotoLibrary> library =
        std::make_shared<platform::testing::FixturePhotoLibrary>();
    std::shared_ptr<RecordingUploader> uploader = std::make_shared<RecordingUploader>();
    PhotosBackupCoordinator::Options options;
    QList<PhotosBackupSummary> reports;
    int checkpoints = 0;
};

TEST_F(PhotosPassRules, OnlyAuthorizedOrLimitedAccessRunsAPass) {
    library->addStill("A", "a.jpg", "a");
    for (auto status : {PhotoAuthorizationStatus::denied, PhotoAuthorizationStatus::restricted,
                        PhotoAuthorizationStatus::notDetermined}) {
        library->status = status;
        // pass() has to throw here. Should it return, ADD_FAILURE marks the test failed but the
        // loop still tries the other statuses.
        try {
            pass();
            ADD_FAILURE() << "ran";
        } catch (const PhotoLibraryError& error) {
            EXPECT_EQ(error, PhotoLibraryError::notAuthorized(status));
        }
    }
    // Checked after all three refusals: a refused pass neither reports progress nor reads from the
    // library.
    EXPECT_THAT(reports, IsEmpty());
    EXPECT_THAT(library->reads, IsEmpty());
    library->status = PhotoAuthorizationStatus::limited;
    EXPECT_EQ(pass().assetsPersisted, 1);
}

TEST_F(PhotosPassRules, ReusedAssetsReportEveryFiftiethAndCheckpointAsConfigured) {
    // Sixty assets reach index 50, the second report, but not index 100, so the expected count is
    // index 0, index 50 and the final report.
    for (int i = 0; i < 60; ++i) {
        library->addStill(QStringLiteral("id%1").arg(i), QStringLiteral("%1.jpg").arg(i), QByteArray::number(i));
    }
    // The first pass stores all 60 assets so that the next can reuse them. Only the reports need
    // clearing, since this pass runs with checkpoints off and leaves the counter at 0.
    pass();
    reports.clear();

    const PhotosBackupSummary summary = pass(1);

    EXPECT_EQ(summary.assetsReused, 60);
    EXPECT_EQ(checkpoints, 60);
    ASSERT_EQ(reports.size(), 3);  // indexes 0 and 50, and the end
    // A report counts the asset it follows, so index 0 shows 1 and index 50 shows 51. Reused
    // assets count as persisted too.
    EXPECT_EQ(reports[0].assetsPersisted, 1);
    EXPECT_EQ(reports[1].assetsPersisted, 51);
    checkpoints = 0;
    pass(0);
    EXPECT_EQ(checkpoints, 0);
}

TEST_F(PhotosPassRules, FailuresAreCountedPastTheCapOfFiftyDetails) {
    // One more than failureDetailCap, so exactly one failure is counted without getting a detail
    // entry.
    for (int i = 0; i < 51; ++i) {
        // Zero-padded to two digits, id00 to id50, so that sorting by name and order of insertion
        // agree.
        const QString id = QStringLiteral("id%1").arg(i, 2, 10, QLatin1Char('0'));
        library->addStill(id, id + QStringLiteral(".jpg"), "x");
        library->fault(id, PhotoResourceRole::original).vanishBeforeRead = true;
    }

    const PhotosBackupSummary summary = pass();

    EXPECT_EQ(summary.failedAssets, 51);
    ASSERT_EQ(summary.failures.size(), 50);
    EXPECT_EQ(summary.failures[0].localIdentifier, QStringLiteral("id00"));
    EXPECT_EQ(summary.failures[0].errorDescription, QStringLiteral("assetNotFound(localIdentifier: id00)"));
    // The cap limits only the list in the summary; the database keeps a row for all 51 failures.
    EXPECT_EQ(runAsync(db->failedPhotoAssets(QStringLiteral("C1"))).size(), 51);
    EXPECT_THAT(QDir(dir.path()).entryList({QStringLiteral("qb-photo-*")}, QDir::Files), IsEmpty());
}

TEST_F(PhotosPassRules, AlbumMembersMapToKeysAndUnknownOnesAreDropped) {
    library->addStill("A", "a.jpg", "a");
    library->addStill("B", "b.jpg", "b");
    // B is enumerated but fails, so it never gets an asset key for the album to refer to.
    library->fault("B", PhotoResourceRole::original).vanishBeforeRead = true;
    library->addStill("C", "c.jpg", "c");
    library->addAlbum({"F", std::nullopt, "Folder", PhotoAlbumKind::folder, {}});
    // Of the members A, B, C, A, the keyless B is dropped and counted. The repeated A is neither
    // stored twice nor counted as dropped, which leaves A and C at positions 0 and 1 without a
    // gap.
    library->addAlbum({"X", QStringLiteral("F"), "Trip", PhotoAlbumKind::userAlbum, {"A", "B", "C", "A"}});
    PhotosReconcileObservation observed;

    const PhotosBackupSummary summary = pass(0, [&observed](const PhotosReconcileObservation& o) { observed = o; });

    EXPECT_EQ(summary.albumsPersisted, 2);
    EXPECT_EQ(summary.droppedAlbumMembers, 1);
    const PhotosManifestSnapshot snapshot = runAsync(db->photosManifestSnapshot(QStringLiteral("C1")));
    const QList<PhotoAlbumMember> members = snapshot.membersByAlbumId.value(QStringLiteral("X"));
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[0].position, 0);
    EXPECT_EQ(members[1].position, 1);
    EXPECT_TRUE(observed.enumerationCompleted);
    EXPECT_EQ(observed.enumeratedCount, 3);
    // The database started empty, so all three ids are unknown, the failed B included, while only
    // A and C have keys to report as present.
    EXPECT_EQ(observed.unknownLocalIdCount, 3);
    EXPECT_EQ(observed.presentAssetKeys.size(), 2);
}

// An empty file is no failure: the asset is persisted and its resource goes through the uploader
// like any other, exactly once.
TEST_F(PhotosPassRules, AnEmptyResourceIsStoredWithTheHashOfNoBytes) {
    library->addStill("A", "a.jpg", "");

    const PhotosBackupSummary summary = pass();

    EXPECT_EQ(summary.assetsPersisted, 1);
    EXPECT_THAT(uploader->uploads, ElementsAre("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

}  // namespace
}  // namespace quillborn
