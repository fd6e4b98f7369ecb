/*
 * Wires a Photos pass to an emulated server, with its databases and temporary copies in throwaway
 * directories. The constructor registers a backup client, whose root folder backup() and the
 * lookups rely on. Each backup() builds a new uploader and coordinators, so between two passes
 * only the databases, the server and the library carry state. The lookups read the emulator's tree
 * directly rather than through the client's API.
 */
#include "photos/testing/photos_test_bed.h"

#include "files/file_system.h"
#include "persistence/photos_storage.h"
#include "photos/photo_temporary_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>

namespace quillborn::testing {

PhotosTestBed::PhotosTestBed() {
    StateDBOptions dbOptions{.clock = clock, .homeFolder = [] { return QStringLiteral("/home/nobody"); }};
    db = std::make_shared<StateDB>(dataDir.filePath(QStringLiteral("state.sqlite")), dbOptions);
    resumeDB = std::make_shared<ResumeDB>(dataDir.filePath(QStringLiteral("resume.sqlite")), clock);
    // The transfer session is given the emulator's own certificate authority for its connections.
    const QString ca = QString::fromStdString(api.emu.caCertificatePath().string());
    uploadAPI = std::make_shared<UploadAPI>(api.transport, UploadAPI::makeTransferSession(api.sessionClock, ca), clock,
                                            workers);
    files = std::make_shared<FilesAPI>(api.client);
    rootFolderId = api.emu.createBackupClient(clientId, "Mac");
    options.temporaryDirectory = temporaryDir.path();
    options.allowsNetworkAccess = false;
}

PhotosTestBed::~PhotosTestBed() {
    // Members are destroyed only after this body, so work still in the pool finishes while the
    // objects it may use exist.
    workers.waitForDone();
}

PhotosBackupSummary PhotosTestBed::backup(PhotosBackupCoordinator::Progress progress,
                                          PhotosBackupCoordinator::Reconcile reconcile) {
    auto uploads = std::make_shared<UploadCoordinator>(*uploadAPI, resumeDB, clock, std::make_shared<PosixFileSystem>(),
                                                       workers, availability);
    // Kept in a member so that a test can still inspect the uploader after the pass; the next
    // backup() replaces it.
    uploader =
        std::make_shared<PhotoKitResourceUploader>(files, uploads, db, client(), QString::fromStdString(rootFolderId));
    auto coordinator = std::make_shared<PhotosBackupCoordinator>(library, uploader, db, client(), options, clock);
    // Named arguments: g++ 12 mishandles temporaries passed to a coroutine.
    const PhotosBackupCoordinator::Checkpoint noCheckpoint;
    const CancellationToken cancel = cancelSource.token();
    return run(coordinator->run(progress, 0, noCheckpoint, reconcile, cancel));
}

// For tests that expect a failure: returns whatever was thrown, of any type. A pass that succeeds
// marks the test failed and yields a null pointer, which the caller must not rethrow.
std::exception_ptr PhotosTestBed::failedBackup() {
    try {
        backup();
    } catch (...) {
        return std::current_exception();
    }
    ADD_FAILURE() << "the pass returned a summary";
    return nullptr;
}

// Only a direct child of the client root counts. Returns an empty string when there is none.
std::string PhotosTestBed::photosFolderId() {
    for (const auto& item : api.emu.server().listTree(rootFolderId)) {
        if (item.name == PhotosStorage::flatFolderName().toStdString() && item.parentId == rootFolderId) {
            return item.id;
        }
    }
    return {};
}

std::vector<std::string> PhotosTestBed::serverNamesIn(const std::string& folderId) {
    std::vector<std::string> names;
    for (const auto& item : api.emu.server().listTree(rootFolderId)) {
        if (item.parentId == folderId) {
            names.push_back(item.name);
        }
    }
    // Sorted so that expectations do not depend on the server's listing order. Files and
    // subfolders both appear, but nothing from deeper levels.
    std::sort(names.begin(), names.end());
    return names;
}

QStringList PhotosTestBed::temporaryFiles() const {
    // Lists this directory only, not subfolders; Hidden also lets through matching files that the
    // system treats as hidden.
    return QDir(temporaryDir.path())
        .entryList({QLatin1String(PhotoTemporaryFiles::prefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
}

}  // namespace quillborn::testing
