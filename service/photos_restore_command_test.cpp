// The Photos restore command through the real service over its socket
// against the emulator: the run lock's refusal, the restore's events and the
// lock's release with the catch-up of a backup trigger refused meanwhile.

#include "core/testing/log_capture.h"
#include "persistence/photos_manifest.h"
#include "persistence/photos_storage.h"
#include "service/engine_services.h"
#include "service/testing/backup_service_fixture.h"

#include <gmock/gmock.h>

#include <QDir>

namespace quillborn::testing {
namespace photos_restore_command_test {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Kind = PhotosRestoreStateDTO::Kind;

// The tests run the real service, so startRegistered() comes before putPhotoLibrary(), which files
// everything under folderId and clientId. The outcome is read from the events in bed.events, not
// from the command's reply, which arrives before the export has ended.
class PhotosRestoreCommandTest : public BackupServiceFixture {
protected:
    // `count` photos in one album, "IMG_<n>.JPG", their resources in the reserved folder.
    void putPhotoLibrary(int count) {
        // The resources go into a subfolder of folderId, while the manifest goes into folderId
        // itself under a name built from the client id.
        const std::string photos = bed.emu.createFolder(folderId, PhotosStorage::flatFolderName().toStdString());
        PhotosManifest manifest{.clientId = clientId, .updatedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC)};
        PhotosManifest::Album album{.id = "al", .title = "Trip", .kind = "userAlbum"};
        // Numbering starts at 1: a count of 2 gives keys a1 and a2, stored files h1.bin and
        // h2.bin, and export names IMG_1.JPG and IMG_2.JPG. The tests spell these names out, so a
        // change here must be made there too.
        for (int n = 1; n <= count; ++n) {
            const QString key = QStringLiteral("a%1").arg(n);
            const QString stored = QStringLiteral("h%1.bin").arg(n);
            bed.emu.server().putFile(bed.emu.sub(), photos, stored.toStdString(), "pixels", "2024-03-04T05:06:07.000Z");
            // `sp` has to end in the stored name used for the upload above, and `sz` of 6 is the
            // length of "pixels".
            manifest.assets.append(
                PhotosManifest::Asset{.k = key,
                                      .mt = "image",
                                      .res = {PhotosManifest::Resource{.role = "original",
                                                                       .sp = "/.quillborn-photos/" + stored,
                                                                       .fn = QStringLiteral("IMG_%1.JPG").arg(n),
                                                                       .sz = 6}}});
            // Membership goes by asset key; it is what places the photo under Trip/ in the export.
            album.members.append(key);
        }
        manifest.albums.append(album);
        bed.emu.server().putFile(bed.emu.sub(), folderId, PhotosManifest::filename(clientId).toStdString(),
                                 manifest.serialized().toStdString(), "2024-03-04T05:06:07.000Z");
    }

    // Photos restore events go to `onState` first, then to the application
    // as wired.
    void watchRestoreStates(std::function<void(const PhotosRestoreStateDTO&)> onState) {
        EngineServices* services = bed.services.get();
        BackupHandling::Callbacks callbacks;
        // The state is passed on to emitToActive() because restoreStates() and the waits read
        // bed.events. Without that line the tests would wait for a final state that never shows up
        // there.
        callbacks.photosRestoreStateChanged = [services, onState](const PhotosRestoreStateDTO& state) {
            onState(state);
            services->emitToActive(event::PhotosRestoreStateChanged{state});
        };
        handler().setCallbacks(callbacks);
    }

    // Rebuilt from all recorded events on each call, in order of arrival, so last() is the newest
    // state.
    QList<PhotosRestoreStateDTO> restoreStates() const {
        QList<PhotosRestoreStateDTO> states;
        for (const EngineEvent& event : bed.events) {
            if (event.is<event::PhotosRestoreStateChanged>()) {
                states.append(event.as<event::PhotosRestoreStateChanged>().value);
            }
        }
        return states;
    }
};

TEST_F(PhotosRestoreCommandTest, DuringAFileBackupTheRestoreIsRefusedWithTheBackupInProgressCode) {
    startRegistered();
    // The upload must still be running when the next command arrives, so that the backup side
    // holds the run lock.
    startSlowUpload(2 * 1024 * 1024);

    const EngineResponse reply = bed.send(command::StartPhotosRestore{.destinationRoot = folder("Exported")});
    ASSERT_TRUE(reply.is<response::Failure>());
    EXPECT_EQ(reply.as<response::Failure>().message,
              QStringLiteral("En säkerhetskopiering pågår — bilder kan återställas när den är klar"));
    // The code is checked apart from the Swedish message, which has to equal kBackupActive in
    // photos_restores.cpp.
    EXPECT_EQ(reply.as<response::Failure>().code, QStringLiteral("backupInProgress"));
    EXPECT_FALSE(handler().currentPhotosRestoreTask());
    // start() emits its first state only after the lease is granted, so a refusal leaves no event
    // behind.
    EXPECT_TRUE(restoreStates().isEmpty());
    ASSERT_TRUE(bed.send(command::CancelBackup{}).is<response::Ok>());
}

TEST_F(PhotosRestoreCommandTest, ARestoreReportsItsStatesFreesTheLockAndCatchesUpARefusedBackup) {
    log::LogCapture logs;
    startRegistered();
    putPhotoLibrary(1);
    // A backup trigger refused while the restore holds the lock, noted when
    // the restore reports its start.
    RunArbiter& arbiter = bed.services->runArbiter();
    // The fetchingManifest state is emitted inside start(), after the lease is granted and its
    // release hook is set but before the task is launched. The trigger noted here therefore falls
    // within the time the restore holds the lock.
    watchRestoreStates([&arbiter](const PhotosRestoreStateDTO& state) {
        if (state.kind == Kind::fetchingManifest) {
            arbiter.noteSuppressedBackupTrigger();
        }
    });

    const QString exported = folder("Exported");
    // Ok only means that the restore was launched; its result has to be awaited through the
    // events.
    ASSERT_TRUE(bed.send(command::StartPhotosRestore{.destinationRoot = exported}).is<response::Ok>());
    ASSERT_TRUE(bed.spinUntil([&] { return !restoreStates().isEmpty() && restoreStates().last().kind == Kind::done; }));

    QList<Kind> kinds;
    for (const PhotosRestoreStateDTO& state : restoreStates()) {
        kinds.append(state.kind);
    }
    // A single photo gives a single progress report, hence one downloading state. ElementsAre
    // checks the order and the number of states.
    EXPECT_THAT(kinds, ElementsAre(Kind::fetchingManifest, Kind::downloading, Kind::done));
    const PhotosRestoreStateDTO done = restoreStates().last();
    EXPECT_EQ(done.filesWritten, 1);
    EXPECT_EQ(done.resourcesDownloaded, 1);
    EXPECT_EQ(done.missingResources, 0);
    EXPECT_EQ(done.durationSeconds, 0.0);  // the test's clock stood still
    QFile file(exported + QStringLiteral("/Trip/IMG_1.JPG"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "pixels");
    // run() emits the final state and then calls finish() without suspending, so once the wait has
    // seen done the task is cleared and the lock is free.
    EXPECT_FALSE(handler().currentPhotosRestoreTask());
    EXPECT_EQ(arbiter.activeSide(), std::nullopt);

    // The fake clock has to be moved on for the deferred catch-up. Its log line shows that the
    // release started it, even though it then skips the backup because automation is disarmed.
    bed.clock.advance(5s);
    EXPECT_TRUE(
        bed.spinUntil([&] { return logs.contains(QStringLiteral("Deferred catchup skipped — automation disarmed")); }));
}

TEST_F(PhotosRestoreCommandTest, WarningsReachTheFinalStateAndTheLogAndNothingIsWrittenThroughALink) {
    log::LogCapture logs;
    startRegistered();
    putPhotoLibrary(1);
    const QString exported = folder("Exported");
    const QString elsewhere = folder("Elsewhere");
    // The link sits exactly where the album folder Trip would be created and leads to an existing
    // folder, so a restore that followed it would write into Elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere, exported + QStringLiteral("/Trip")));

    ASSERT_TRUE(bed.send(command::StartPhotosRestore{.destinationRoot = exported}).is<response::Ok>());
    ASSERT_TRUE(bed.spinUntil([&] { return !restoreStates().isEmpty() && restoreStates().last().kind == Kind::done; }));
    const PhotosRestoreStateDTO done = restoreStates().last();
    EXPECT_EQ(done.filesWritten, 0);
    const QString linkText = exported + QStringLiteral("/Trip is a symbolic link; it is not followed");
    // One blocked album folder gives two warnings: one for the folder itself and one for the photo
    // that could not be placed in it. The restore still ends as done, not as failed.
    EXPECT_THAT(done.warnings.value_or(QStringList()),
                ElementsAre(QStringLiteral("export folder not created: ") + linkText,
                            QStringLiteral("download failed for h1.bin: ") + linkText));
    // Hidden entries count too, so a leftover dot file would also fail the test.
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(logs.contains(QStringLiteral("Photos restore done — 0 files, 0 missing, 2 warning(s)")));
    // run() logs the counts through log::pub but the warning text without it, so the path shows up
    // as <private> in the log while the application gets it in full.
    EXPECT_TRUE(logs.contains(QStringLiteral("Photos restore warning: <private>")));
}

TEST_F(PhotosRestoreCommandTest, ACancelledRestoreEndsAsAvbrutenKeepsWhatItPlacedAndFreesTheLock) {
    startRegistered();
    putPhotoLibrary(2);
    // Cancelled as the router's cancel does, once the first photo is placed.
    BackupHandler* backup = &handler();
    // The first downloading report comes after photo 1 of 2, so the cancel lands between the two.
    // The dereference needs start() to have stored the task before that report.
    watchRestoreStates([backup](const PhotosRestoreStateDTO& state) {
        if (state.kind == Kind::downloading) {
            backup->currentPhotosRestoreTask()->cancel();
        }
    });

    const QString exported = folder("Exported");
    ASSERT_TRUE(bed.send(command::StartPhotosRestore{.destinationRoot = exported}).is<response::Ok>());
    // Cancellation has no kind of its own: it arrives as failed, told apart by its message.
    ASSERT_TRUE(
        bed.spinUntil([&] { return !restoreStates().isEmpty() && restoreStates().last().kind == Kind::failed; }));
    EXPECT_EQ(restoreStates().last().errorMessage, QStringLiteral("Avbruten"));
    // Files already placed are not rolled back, and the photo after the cancel is not written.
    EXPECT_TRUE(QFile::exists(exported + QStringLiteral("/Trip/IMG_1.JPG")));
    EXPECT_FALSE(QFile::exists(exported + QStringLiteral("/Trip/IMG_2.JPG")));
    EXPECT_FALSE(handler().currentPhotosRestoreTask());
    EXPECT_EQ(bed.services->runArbiter().activeSide(), std::nullopt);
}

}  // namespace photos_restore_command_test
}  // namespace quillborn::testing
