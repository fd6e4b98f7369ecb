// The Photos restore command through the real service over its socket
// against the emulator: the run lock's refusal, the restore's events and the
// lock's release with the catch-up of a backup trigger refused meanwhile.

#include "core/testing/log_capture.h"
#include "persistence/photos_manifest.h"
#include "persistence/photos_storage.h"
#include "service/engine_services.h"
#include "service/testing/backup_service_fixture.h"

#include <gmock/gmock.h>

namespace quillborn::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Kind = PhotosRestoreStateDTO::Kind;

class PhotosRestoreCommandTest : public BackupServiceFixture {
protected:
    // One photo in one album, its resource in the reserved folder.
    void putPhotoLibrary() {
        const std::string photos = bed.emu.createFolder(folderId, PhotosStorage::flatFolderName().toStdString());
        bed.emu.server().putFile(bed.emu.sub(), photos, "h1.bin", "pixels", "2024-03-04T05:06:07.000Z");
        PhotosManifest manifest{.clientId = clientId, .updatedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC)};
        manifest.assets.append(PhotosManifest::Asset{
            .k = "a1", .mt = "image",
            .res = {PhotosManifest::Resource{.role = "original", .sp = "/.quillborn-photos/h1.bin", .fn = "IMG_1.JPG",
                                             .sz = 6}}});
        manifest.albums.append(PhotosManifest::Album{.id = "al", .title = "Trip", .kind = "userAlbum", .members = {"a1"}});
        bed.emu.server().putFile(bed.emu.sub(), folderId, PhotosManifest::filename(clientId).toStdString(),
                                 manifest.serialized().toStdString(), "2024-03-04T05:06:07.000Z");
    }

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
    startSlowUpload(2 * 1024 * 1024);

    const EngineResponse reply = bed.send(command::StartPhotosRestore{.destinationRoot = folder("Exported")});
    ASSERT_TRUE(reply.is<response::Failure>());
    EXPECT_EQ(reply.as<response::Failure>().message,
              QStringLiteral("En säkerhetskopiering pågår — bilder kan återställas när den är klar"));
    EXPECT_EQ(reply.as<response::Failure>().code, QStringLiteral("backupInProgress"));
    EXPECT_FALSE(handler().currentPhotosRestoreTask());
    EXPECT_TRUE(restoreStates().isEmpty());
    ASSERT_TRUE(bed.send(command::CancelBackup{}).is<response::Ok>());
}

TEST_F(PhotosRestoreCommandTest, ARestoreReportsItsStatesFreesTheLockAndCatchesUpARefusedBackup) {
    log::LogCapture logs;
    startRegistered();
    putPhotoLibrary();
    // A backup trigger refused while the restore holds the lock: noted when
    // the restore reports its start, with its events still sent as wired.
    EngineServices* services = bed.services.get();
    BackupHandling::Callbacks callbacks;
    callbacks.photosRestoreStateChanged = [services](const PhotosRestoreStateDTO& state) {
        if (state.kind == Kind::fetchingManifest) {
            services->runArbiter().noteSuppressedBackupTrigger();
        }
        services->emitToActive(event::PhotosRestoreStateChanged{state});
    };
    handler().setCallbacks(callbacks);

    const QString exported = folder("Exported");
    ASSERT_TRUE(bed.send(command::StartPhotosRestore{.destinationRoot = exported}).is<response::Ok>());
    ASSERT_TRUE(bed.spinUntil([&] { return !restoreStates().isEmpty() && restoreStates().last().kind == Kind::done; }));

    QList<Kind> kinds;
    for (const PhotosRestoreStateDTO& state : restoreStates()) {
        kinds.append(state.kind);
    }
    EXPECT_THAT(kinds, ElementsAre(Kind::fetchingManifest, Kind::downloading, Kind::done));
    const PhotosRestoreStateDTO done = restoreStates().last();
    EXPECT_EQ(done.filesWritten, 1);
    EXPECT_EQ(done.resourcesDownloaded, 1);
    EXPECT_EQ(done.missingResources, 0);
    EXPECT_EQ(done.durationSeconds, 0.0);  // the test's clock stood still
    QFile file(exported + QStringLiteral("/Trip/IMG_1.JPG"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "pixels");
    EXPECT_FALSE(handler().currentPhotosRestoreTask());
    EXPECT_EQ(services->runArbiter().activeSide(), std::nullopt);

    bed.clock.advance(5s);
    EXPECT_TRUE(bed.spinUntil([&] { return logs.contains(QStringLiteral("Deferred catchup skipped — automation disarmed")); }));
}

}  // namespace
}  // namespace quillborn::testing
