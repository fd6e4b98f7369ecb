#pragma once

// A Photos pass for client "C1" (root folder on the emulator, over TLS)
// against a fixture library, with real state and resume databases. The fake
// clock moves on its own whenever something sleeps.
//
//   PhotosTestBed bed;
//   bed.library->addStill("A", "IMG_1.JPG", "bytes");
//   PhotosBackupSummary summary = bed.backup();
//   bed.serverNamesIn(bed.photosFolderId());

#include "api/files_api.h"
#include "api/testing/api_test_bed.h"
#include "api/upload_api.h"
#include "files/local_availability.h"
#include "persistence/resume_db.h"
#include "persistence/state_db.h"
#include "photos/photos_backup_coordinator.h"
#include "photos/photos_uploaders.h"
#include "platform/testing/fixture_photo_library.h"
#include "upload/upload_coordinator.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace quillborn::testing {

class PhotosTestBed {
public:
    static constexpr const char* clientId = "C1";

    PhotosTestBed();
    ~PhotosTestBed();

    template <class T>
    T run(QCoro::Task<T> task) {
        return api.run(std::move(task));
    }

    // One pass with a fresh uploader and coordinator, as the service runs it.
    PhotosBackupSummary backup(PhotosBackupCoordinator::Progress progress = {},
                               PhotosBackupCoordinator::Reconcile reconcile = {});
    // The error a pass ended with (fails the test when it returned).
    std::exception_ptr failedBackup();

    QString client() const { return QString::fromUtf8(clientId); }
    // The reserved folder's id on the server, empty when there is none.
    std::string photosFolderId();
    // Names of the files directly in a server folder, sorted.
    std::vector<std::string> serverNamesIn(const std::string& folderId);
    // Requests whose path contains `part`.
    std::vector<emulator::ReceivedRequest> requestsContaining(const std::string& method,
                                                              const std::string& part) const {
        return api.emu.requestsContaining(method, part);
    }
    // Names of the "qb-photo-" files in the temporary folder.
    QStringList temporaryFiles() const;

    ApiTestBed api{true};
    FakeClock& clock = api.clock;
    QThreadPool workers;
    SystemLocalAvailability availability;
    QTemporaryDir dataDir;
    QTemporaryDir temporaryDir;
    std::shared_ptr<StateDB> db;
    std::shared_ptr<ResumeDB> resumeDB;
    std::shared_ptr<UploadAPI> uploadAPI;
    std::shared_ptr<FilesAPI> files;
    std::string rootFolderId;
    std::shared_ptr<platform::testing::FixturePhotoLibrary> library =
        std::make_shared<platform::testing::FixturePhotoLibrary>();
    PhotosBackupCoordinator::Options options;
    CancellationSource cancelSource;
    // The pass's uploader, kept after the pass for inspection.
    std::shared_ptr<PhotoKitResourceUploader> uploader;
};

}  // namespace quillborn::testing
