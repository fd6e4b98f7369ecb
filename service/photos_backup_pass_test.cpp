// The Photos backup pass through the real service over its socket, against
// the emulator and a fixture photo library: the states it streams, the
// reconcile that forgets a vanished photo and deletes only its bytes, the run
// lock held by a restore, and the parking of a pass while offline.

#include "core/testing/async_test.h"
#include "persistence/photos_manifest.h"
#include "persistence/photos_storage.h"
#include "persistence/shared_databases.h"
#include "photos/photo_temporary_files.h"
#include "service/testing/backup_service_fixture.h"

#include <QDir>

namespace quillborn::testing {
namespace photos_backup_pass_test {

using Kind = PhotosBackupStateDTO::Kind;

// Drives passes by command and judges them by the events the bed collected, the files on the
// emulated server and what the service reports afterwards. A test fills the library, calls
// startRegistered() and then runPass(), which may be repeated on the same service to build up
// history.
class PhotosBackupPassTest : public BackupServiceFixture {
protected:
    StateDB& stateDB() { return *bed.services->openSharedDatabases()->state; }
    platform::testing::FixturePhotoLibrary& library() { return *bed.photoLibrary; }

    // Picks the Photos states out of the collected events in order of arrival. Clearing
    // bed.events, as runPass() does, limits the list to the pass that follows.
    QList<PhotosBackupStateDTO> photosStates() const {
        QList<PhotosBackupStateDTO> states;
        for (const EngineEvent& event : bed.events) {
            if (const auto* changed = event.getIf<event::PhotosBackupStateChanged>()) {
                states.append(changed->value);
            }
        }
        return states;
    }
    // The kinds in order, each run of repeats folded into one.
    QList<Kind> kinds() const {
        // For example, enumerating, uploading, uploading, done becomes enumerating, uploading,
        // done. Tests can then check the order without depending on how many progress reports were
        // sent.
        QList<Kind> kinds;
        for (const PhotosBackupStateDTO& state : photosStates()) {
            if (kinds.isEmpty() || kinds.last() != state.kind) {
                kinds.append(state.kind);
            }
        }
        return kinds;
    }
    // The last state ends a pass.
    bool isFinal() const {
        // Idle counts as an end because a parked pass finishes in that state rather than in
        // failed.
        const QList<PhotosBackupStateDTO> states = photosStates();
        return !states.isEmpty()
               && (states.last().kind == Kind::done || states.last().kind == Kind::failed
                   || states.last().kind == Kind::idle);
    }
    bool passEnded() { return !handler().currentPhotosTask().has_value(); }

    // Starts a pass by command and waits for its end: its last state.
    PhotosBackupStateDTO runPass() {
        // The final state of an earlier pass would otherwise satisfy isFinal() for this one.
        bed.events.clear();
        const EngineResponse started = bed.send(command::StartPhotosBackup{});
        EXPECT_TRUE(started.is<response::Ok>()) << started.encodeJson().toStdString();
        // Waits for the handler to let go of its task as well as for the final state, so that the
        // next command does not meet the old pass.
        EXPECT_TRUE(bed.spinUntil([&] { return passEnded() && isFinal(); }, std::chrono::seconds(60)));
        // Keeps last() off an empty list when the wait ran out without a single state.
        return photosStates().isEmpty() ? PhotosBackupStateDTO{} : photosStates().last();
    }

    void setUserSetting(const QString& key, const QString& value) { runAsync(stateDB().setUserSetting(key, value)); }

    // Looks only directly under the backup's root folder; an empty string means that the folder
    // does not exist there.
    std::string photosFolderId() {
        for (const auto& item : bed.emu.server().listTree(folderId)) {
            if (item.isFolder && item.parentId == folderId
                && item.name == PhotosStorage::flatFolderName().toStdString()) {
                return item.id;
            }
        }
        return {};
    }
    // Names of the files directly in a server folder, sorted.
    std::vector<std::string> filesIn(const std::string& parentId) {
        std::vector<std::string> names;
        for (const auto& item : bed.emu.server().listTree(folderId)) {
            if (!item.isFolder && item.parentId == parentId) {
                names.push_back(item.name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Finds the manifest by its name prefix in the root folder and returns the first match. An
    // empty string stands for no manifest as well as for one without content, so a check for
    // non-empty text covers both.
    std::string manifestContent() {
        for (const auto& item : bed.emu.server().listTree(folderId)) {
            if (!item.isFolder && item.parentId == folderId
                && QString::fromStdString(item.name).startsWith(PhotosManifest::filenamePrefix)) {
                return bed.emu.server().fileContent(item.id).value_or(std::string());
            }
        }
        return {};
    }
};

TEST_F(PhotosBackupPassTest, APassStreamsItsStatesStoresItsBytesAndRecordsItsTime) {
    // Planted before the service starts, so its absence after the pass shows that old leftovers
    // are cleared too, not just the files this pass made.
    const QString leftover = bed.photoTemporaryDirectory() + QStringLiteral("/qb-photo-left-by-a-crash");
    QDir().mkpath(bed.photoTemporaryDirectory());
    write(leftover, "stale");
    library().addStill(QStringLiteral("asset-A"), QStringLiteral("IMG_1.JPG"), "first photo");
    library().addStill(QStringLiteral("asset-B"), QStringLiteral("IMG_2.JPG"), "second photo");
    startRegistered();

    const PhotosBackupStateDTO done = runPass();

    const QList<Kind> seen = kinds();
    // Only the two ends of the sequence are pinned below. Four is the smallest size at which the
    // first two and the last two kinds do not overlap.
    ASSERT_GE(seen.size(), 4);
    EXPECT_EQ(seen.first(), Kind::enumerating);
    EXPECT_EQ(seen[1], Kind::uploading);
    EXPECT_EQ(seen.mid(seen.size() - 2), (QList<Kind>{Kind::writingManifest, Kind::done}));
    EXPECT_EQ(done.assetsTotal, 2);
    EXPECT_EQ(done.assetsProcessed, 2);
    EXPECT_EQ(done.resourcesUploaded, 2);
    // 11 + 12 = 23 bytes: the photos alone count, not the manifest that is uploaded as well.
    EXPECT_EQ(done.bytesUploaded, qint64(strlen("first photo") + strlen("second photo")));
    EXPECT_EQ(done.failedAssetDetails, std::nullopt);
    EXPECT_TRUE(done.durationSeconds.has_value());

    EXPECT_EQ(filesIn(photosFolderId()).size(), 2u);
    EXPECT_FALSE(manifestContent().empty());
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QDir(bed.photoTemporaryDirectory())
                    .entryList({QLatin1String(PhotoTemporaryFiles::prefix) + QLatin1Char('*')}, QDir::Files)
                    .isEmpty());

    const EngineResponse status = bed.send(command::GetPhotosStatus{});
    ASSERT_TRUE(status.is<response::PhotosStatus>());
    EXPECT_EQ(status.as<response::PhotosStatus>().value.totalAssets, 2);
    const std::optional<QDateTime> lastRunAt = status.as<response::PhotosStatus>().value.lastRunAt;
    ASSERT_TRUE(lastRunAt.has_value());
    EXPECT_LE(std::abs(lastRunAt->secsTo(bed.clock.now())), 1);
    // The run lock is free again: a file backup may take it.
    const RunArbiter::Acquisition next = bed.services->runArbiter().acquire(RunKind::fileBackup);
    ASSERT_TRUE(next.isGranted());
    bed.services->runArbiter().release(*next.granted);
}

TEST_F(PhotosBackupPassTest, AUserCancelAndARefusedLibraryEndAsFailuresThatFreeTheLock) {
    library().addStill(QStringLiteral("asset-A"), QStringLiteral("IMG_1.JPG"), "first photo");
    library().addStill(QStringLiteral("asset-B"), QStringLiteral("IMG_2.JPG"), "second photo");
    startRegistered();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        EngineErrorCode code;
        std::optional<QString> message;
    };
    // The cases run in this order on one service, and the second undoes the hook of the first, so
    // they cannot be swapped freely.
    const std::vector<Case> cases{
        {"the user cancels",
         [&] {
             library().beforeRead = [&](const QString& localIdentifier, PhotoResourceRole) {
                 if (localIdentifier == QStringLiteral("asset-B")) {
                     // The hook runs inside the pass, at the read of asset-B, so the handler has a
                     // current task to dereference and asset-A has had its turn.
                     handler().currentPhotosTask()->cancel();
                 }
             };
         },
         EngineErrorCode::cancelled, QStringLiteral("Avbruten")},
        {"the library refuses access",
         [&] {
             // Removes the cancel of the first case, which could otherwise hide the refusal.
             library().beforeRead = nullptr;
             library().status = platform::PhotoAuthorizationStatus::denied;
         },
         EngineErrorCode::localFileError, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const PhotosBackupStateDTO failed = runPass();
        EXPECT_EQ(failed.kind, Kind::failed);
        EXPECT_EQ(failed.errorCode, c.code);
        // The expected message is empty for the refusal, so this also checks that its code arrives
        // without a text.
        EXPECT_EQ(failed.errorMessage, c.message);
        EXPECT_TRUE(failed.durationSeconds.has_value());
        // Unlike a parked pass, a failed one must not ask to be started again when the network
        // returns.
        EXPECT_FALSE(handler().photosParking().catchupNeeded());
        const RunArbiter::Acquisition next = bed.services->runArbiter().acquire(RunKind::photosBackup);
        ASSERT_TRUE(next.isGranted());
        // The pass of the next case needs the lock, so the probe has to give it back.
        bed.services->runArbiter().release(*next.granted);
    }
    // Nothing ran to its end: no time recorded.
    EXPECT_FALSE(bed.send(command::GetPhotosStatus{}).as<response::PhotosStatus>().value.lastRunAt.has_value());
}

// The first pass stores both photos. asset-B is then missing on day 0, day 4 and day 8. Forgetting
// it takes three misses and seven days since the first: day 4 has two misses and four days, so
// nothing goes; day 8 has three and eight, so both conditions are met.
TEST_F(PhotosBackupPassTest, AVanishedPhotoIsForgottenAfterThreePassesAndSevenDaysThenOnlyItsBytesGo) {
    library().addStill(QStringLiteral("asset-A"), QStringLiteral("IMG_1.JPG"), "kept photo");
    library().addStill(QStringLiteral("asset-B"), QStringLiteral("IMG_2.JPG"), "vanishing photo");
    startRegistered();
    PhotosSettings settings;
    settings.includeHidden = true;  // a pass that leaves hidden photos out is never trusted
    // Stored before the first pass because a pass works with the settings it started with.
    runAsync(stateDB().setPhotosSettings(settings));
    // All three switches are needed: the first turns the reconcile on, the second lets it forget
    // assets instead of making a dry run, and the third allows the deletion of their bytes.
    for (const char* key : {"photos.reconcileEnabled", "photos.reconcileFinalize", "photos.reconcileGCBytes"}) {
        setUserSetting(QString::fromLatin1(key), QStringLiteral("1"));
    }
    ASSERT_EQ(runPass().kind, Kind::done);
    const std::string photos = photosFolderId();
    ASSERT_EQ(filesIn(photos).size(), 2u);

    library().removeAsset(QStringLiteral("asset-B"));
    ASSERT_EQ(runPass().kind, Kind::done);  // missing once
    bed.clock.advance(std::chrono::hours(24 * 4));
    ASSERT_EQ(runPass().kind, Kind::done);  // twice, four days on
    EXPECT_EQ(filesIn(photos).size(), 2u);
    EXPECT_NE(manifestContent().find("IMG_2.JPG"), std::string::npos);

    bed.clock.advance(std::chrono::hours(24 * 4));
    // Marks where the requests of this pass begin, so that uploads of the earlier passes stay out
    // of the order check below.
    const std::size_t before = bed.emu.requests().size();
    ASSERT_EQ(runPass().kind, Kind::done);  // three times, eight days after the first

    const std::vector<std::string> left = filesIn(photos);
    ASSERT_EQ(left.size(), 1u);
    // An unchanged id shows that the folder itself was kept and not made anew.
    EXPECT_EQ(photosFolderId(), photos);
    const std::string manifest = manifestContent();
    EXPECT_NE(manifest.find("IMG_1.JPG"), std::string::npos);
    EXPECT_EQ(manifest.find("IMG_2.JPG"), std::string::npos);
    // The manifest that no longer lists the photo went up before its bytes were deleted.
    const std::vector<emulator::ReceivedRequest> all = bed.emu.requests();
    // Reduces the requests to uploads and deletes in the order the server received them and skips
    // other traffic. The list must end in upload, delete, with that delete the only one.
    std::vector<std::string> writes;
    for (std::size_t i = before; i < all.size(); ++i) {
        const std::string& path = all[i].path;
        if (all[i].method == "DELETE") {
            writes.push_back("delete");
        } else if (all[i].method == "POST" && path.size() >= 7 && path.ends_with("/upload")) {
            writes.push_back("upload");
        }
    }
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), "delete");
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "delete"), 1);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], "upload");
    EXPECT_EQ(bed.send(command::GetPhotosStatus{}).as<response::PhotosStatus>().value.totalAssets, 1);
}

TEST_F(PhotosBackupPassTest, WhileARestoreHoldsTheLockAManualStartIsRefusedAndAnAutomaticOneRemembered) {
    library().addStill(QStringLiteral("asset-A"), QStringLiteral("IMG_1.JPG"), "photo");
    startRegistered();
    RunArbiter& arbiter = bed.services->runArbiter();
    // Takes the lock straight from the arbiter in place of a real restore, so what follows depends
    // on the lock alone.
    const RunArbiter::Acquisition restore = arbiter.acquire(RunKind::photosRestore);
    ASSERT_TRUE(restore.isGranted());

    const EngineResponse manual = bed.send(command::StartPhotosBackup{});
    ASSERT_TRUE(manual.is<response::Failure>());
    EXPECT_EQ(manual.as<response::Failure>().message,
              QStringLiteral("En återställning pågår — bilder kan säkerhetskopieras när den är klar"));
    EXPECT_EQ(manual.as<response::Failure>().code, QStringLiteral("restoreInProgress"));

    // An automatic start is answered with Ok although no pass runs and no state is streamed. The
    // wish is kept in the arbiter, which hands it back when the restore's lock is released.
    const EngineResponse periodic = runAsync(handler().startPhotosBackup(RunOrigin::periodic));
    EXPECT_TRUE(periodic.is<response::Ok>());
    EXPECT_TRUE(passEnded());
    EXPECT_TRUE(photosStates().isEmpty());
    EXPECT_TRUE(arbiter.release(*restore.granted).shouldRunDeferredCatchup);
}

TEST_F(PhotosBackupPassTest, APassOfflineForThirtySecondsIsParkedAndRestartedWhenTheNetworkReturns) {
    library().addStill(QStringLiteral("asset-A"), QStringLiteral("IMG_1.JPG"), "first photo");
    library().addStill(QStringLiteral("asset-B"), QStringLiteral("IMG_2.JPG"), "second photo");
    library().addStill(QStringLiteral("asset-C"), QStringLiteral("IMG_3.JPG"), "third photo");
    startRegistered();
    // The restarted pass reads asset-B again; the flag keeps the hook from taking that pass
    // offline too.
    bool wentOffline = false;
    library().beforeRead = [&](const QString& localIdentifier, PhotoResourceRole) {
        if (localIdentifier == QStringLiteral("asset-B") && !wentOffline) {
            wentOffline = true;
            handler().handleNetworkChange(false);
            // Time moves while the read is held up: after 29 s the pass must still be current, and
            // the next second completes the 30 s that park it.
            bed.clock.advance(std::chrono::seconds(29));
            EXPECT_TRUE(handler().currentPhotosTask().has_value()) << "parked before the 30 s";
            bed.clock.advance(std::chrono::seconds(1));
        }
    };

    const PhotosBackupStateDTO parked = runPass();
    // A cancel caused by the network ends as idle without an error code, whereas the user's cancel
    // ends as failed with the code cancelled.
    EXPECT_EQ(parked.kind, Kind::idle);
    EXPECT_EQ(parked.errorCode, std::nullopt);
    EXPECT_TRUE(handler().photosParking().catchupNeeded());
    // asset-A was stored before the read of asset-B took the network away.
    EXPECT_EQ(filesIn(photosFolderId()).size(), 1u);
    EXPECT_NE(manifestContent().find("IMG_1.JPG"), std::string::npos) << "what was uploaded is listed";

    // Drops the states of the parked pass, so that the first kind checked below belongs to the
    // restarted one.
    bed.events.clear();
    handler().handleNetworkChange(true);
    bed.clock.advance(BackupHandler::kReconnectDelay);
    // runPass() would send a start command; here the restart must come from the handler itself.
    ASSERT_TRUE(bed.spinUntil([&] { return passEnded() && !kinds().isEmpty() && kinds().last() == Kind::done; },
                              std::chrono::seconds(60)));
    EXPECT_EQ(kinds().first(), Kind::enumerating);
    EXPECT_EQ(photosStates().last().assetsTotal, 3);
    // The new pass counts all three photos again, yet three files and not four show that asset-A
    // was not stored twice.
    EXPECT_EQ(filesIn(photosFolderId()).size(), 3u);
    EXPECT_FALSE(handler().photosParking().catchupNeeded());
}

}  // namespace photos_backup_pass_test
}  // namespace quillborn::testing
