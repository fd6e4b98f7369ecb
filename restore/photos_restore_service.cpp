/*
 * Carries out a whole restore as one coroutine built around a single listing of the client's root
 * folder. That listing is searched three times: for the manifest, for the photos folder and for
 * the files inside it. The manifest passes through a private temporary file, is validated and
 * turned into a plan, and the executor then writes the export. A failure after the temporary name
 * is chosen is held until that file is removed, and only then thrown on.
 */
#include "restore/photos_restore_service.h"

#include "core/uuid.h"
#include "files/local_file_error.h"
#include "files/private_cache.h"
#include "persistence/photos_manifest.h"
#include "persistence/photos_restore_planner.h"
#include "persistence/photos_storage.h"
#include "persistence/user_settings_store.h"
#include "restore/photos_restore_error.h"
#include "restore/restore_file_ops.h"

#include <QFile>
#include <cerrno>

namespace quillborn {

namespace {

// Reads no more than `limit` bytes and does not report that a longer file was cut. A caller that
// has to notice an oversized file must therefore ask for one byte more than it accepts.
QByteArray readAtMost(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw LocalFileError::openFailed(path, ENOENT);
    QByteArray bytes = file.read(limit);
    // read() returns an empty array both for an empty file and for a failure, so only the error
    // state tells them apart.
    if (file.error() != QFileDevice::NoError)
        throw LocalFileError::readFailed(path, EIO, file.errorString());
    return bytes;
}

// The remembered folder id counts only while the listing still holds that
// folder: a stale setting would otherwise find none of the resources and
// report a restore of nothing as a success.
std::optional<QString> photosFolderId(const BackupFilelistResponse& listing, const std::optional<QString>& remembered,
                                      const QString& rootId) {
    if (remembered && !remembered->isEmpty()) {
        for (const BackupDir& dir : listing.dirs) {
            if (dir.id == *remembered)
                return remembered;
        }
    }
    // The fallback by name also requires the client root as parent, so a folder of the same name
    // deeper in the tree is not taken.
    const QString reserved = PhotosStorage::flatFolderName();
    for (const BackupDir& dir : listing.dirs) {
        if (dir.name == reserved && dir.parentId == rootId)
            return dir.id;
    }
    return std::nullopt;
}

}  // namespace

PhotosRestoreService::PhotosRestoreService(std::shared_ptr<BackupFilelistProviding> files,
                                           std::shared_ptr<PhotosResourceDownloading> downloader,
                                           std::shared_ptr<UserSettingsStore> settings, QString clientId,
                                           QString clientRootFolderId)
    : files_(std::move(files)),
      downloader_(std::move(downloader)),
      settings_(std::move(settings)),
      clientId_(std::move(clientId)),
      clientRootFolderId_(std::move(clientRootFolderId)),
      log_(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("PhotosRestore")) {}

QCoro::Task<PhotosRestoreSummary> PhotosRestoreService::restore(QString destinationRoot,
                                                                PhotosRestoreExecutor::Progress progress,
                                                                CancellationToken cancel) const {
    // Everything the restore uses of the object, before the first suspension.
    const std::shared_ptr<BackupFilelistProviding> files = files_;
    const std::shared_ptr<PhotosResourceDownloading> downloader = downloader_;
    const std::shared_ptr<UserSettingsStore> settings = settings_;
    const QString clientId = clientId_;
    const QString rootId = clientRootFolderId_;
    const log::Logger log = log_;

    // Stays in the coroutine's frame to the end: `manifestFile` points into it, and the folder and
    // file lookups below reuse it without a second request.
    const BackupFilelistResponse listing = co_await files->backupFilelist(rootId, cancel);
    const QString manifestName = PhotosManifest::filename(clientId);
    const BackupFile* manifestFile = nullptr;
    for (const BackupFile& file : listing.files) {
        // Both must match: the name contains this client's id, and a file of that name in another
        // folder does not count.
        if (file.name == manifestName && file.parentId == rootId) {
            manifestFile = &file;
            break;
        }
    }
    if (!manifestFile)
        throw PhotosRestoreError::noManifest();
    // A listed size of exactly 134217728 bytes passes; 134217729 is refused here, before a
    // temporary file or a download exists.
    if (manifestFile->size > manifestByteCap) {
        throw PhotosRestoreError::manifestInvalid(
            PhotosManifest::ValidationError::tooLarge(manifestFile->size, manifestByteCap).description());
    }
    const QString manifestId = manifestFile->id;

    // A fresh UUID keeps two restores running at once from sharing a file. The path is built
    // outside the try block so that the removal after it can name the file.
    const QString temporary =
        PrivateCache::directory() + QStringLiteral("/qb-photos-manifest-") + newUuidText() + QStringLiteral(".json");
    std::optional<PhotosRestoreSummary> summary;
    std::exception_ptr failure;
    try {
        const PhotosResourceDownloading::Options bounded{.maxBytes = manifestByteCap, .mode = 0600};
        co_await downloader->download(manifestId, temporary, bounded, cancel);
        // The limit is one above the cap on purpose. Cut at the cap itself, an oversized file
        // would reach the validation with an acceptable length; this way it arrives one byte too
        // long.
        const QByteArray bytes = readAtMost(temporary, manifestByteCap + 1);
        PhotosManifest::ValidationResult validation =
            PhotosManifest::parseAndValidate(bytes, clientId, manifestByteCap, manifestAssetCap);
        if (const auto* invalid = std::get_if<PhotosManifest::ValidationError>(&validation))
            throw PhotosRestoreError::manifestInvalid(invalid->description());
        const PhotosManifest::Validated manifest = std::get<PhotosManifest::Validated>(std::move(validation));

        const QString settingKey = PhotosStorage::folderIdSettingKey(clientId);
        std::optional<QString> remembered;
        try {
            remembered = co_await settings->userSetting(settingKey);
        } catch (const CancelledError&) {
            // This handler must come before the catch-all, which would otherwise take a
            // cancellation for an unreadable setting and let the restore go on.
            throw;
        } catch (...) {
            remembered.reset();  // an unreadable setting is no setting
        }
        const std::optional<QString> folderId = photosFolderId(listing, remembered, rootId);
        if (!folderId)
            throw PhotosRestoreError::noPhotosFolder();

        QHash<QString, QString> fileIdByFilename;
        for (const BackupFile& file : listing.files) {
            // If the folder lists two files of the same name, the first one in the listing is
            // used.
            if (file.parentId == *folderId && !fileIdByFilename.contains(file.name))
                fileIdByFilename.insert(file.name, file.id);
        }

        const PhotosRestorePlan plan = PhotosRestorePlanner::plan(manifest);
        log.notice(QStringLiteral("Photos restore plan — %1 jobs, %2 dirs, manifest %3 assets / %4 albums"),
                   {log::pub(qint64(plan.jobs.size())), log::pub(qint64(plan.directories.size())),
                    log::pub(qint64(manifest.assets.size())), log::pub(qint64(manifest.albums.size()))});

        // The executor lives in this coroutine's frame, so it outlasts the awaited run.
        const PhotosRestoreExecutor executor(downloader, destinationRoot, fileIdByFilename);
        summary = co_await executor.run(plan, progress, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike, including a download that failed before it created the
    // file.
    restore_files::removeFileQuietly(temporary);
    if (failure)
        std::rethrow_exception(failure);
    // Without a failure the try block ran to its last statement, so the summary is set.
    co_return *summary;
}

}  // namespace quillborn
