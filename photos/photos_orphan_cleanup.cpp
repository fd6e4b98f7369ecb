/*
 * Deletes orphaned resource files one after another and logs how each one went. Orphans that carry
 * a server id are deleted by it; if at least one has none, the client root is listed once and a
 * map from server path to file id fills the gaps. An orphan must have an id and also pass the path
 * test before a delete is sent. Failures are caught around each request, so one bad item does not
 * stop the loop, but cancellation does.
 */
#include "photos/photos_orphan_cleanup.h"

#include "core/log.h"
#include "persistence/photos_storage.h"
#include "persistence/user_settings_store.h"
#include "photos/photos_failure_rules.h"

#include <QHash>

namespace quillborn {

namespace {

const log::Logger& cleanupLog() {
    static const log::Logger logger(QString::fromUtf8(log::kDaemonSubsystem), QStringLiteral("PhotosBackup"));
    return logger;
}

// Server path → file id of the files directly in the reserved folder.
QCoro::Task<QHash<QString, QString>> reservedFolderFiles(std::shared_ptr<FilesAPI> files,
                                                         std::shared_ptr<UserSettingsStore> stateDB, QString clientId,
                                                         QString clientRootFolderId, CancellationToken cancel) {
    QHash<QString, QString> byPath;
    std::optional<BackupFilelistResponse> listing;
    // A handler cannot contain co_await, so the error is carried out of it and dealt with
    // afterwards, here and in the delete loop.
    std::exception_ptr listingError;
    try {
        listing = co_await files->backupFilelist(clientRootFolderId, cancel);
    } catch (...) {
        listingError = std::current_exception();
    }
    // An empty map is a valid answer: orphans without an id are then skipped one by one, and those
    // with an id can still be deleted.
    if (!listing) {
        cleanupLog().error("Photos GC — filelist fetch for id resolution failed: %1",
                           {log::pub(photosErrorDescription(listingError))});
        co_return byPath;
    }
    QString folderId;
    try {
        const QString key = PhotosStorage::folderIdSettingKey(clientId);
        const std::optional<QString> stored = co_await stateDB->userSetting(key);
        // A missing setting and a failed read both end as an empty id, which leads to the search
        // by name below.
        folderId = stored.value_or(QString());
    } catch (const std::exception&) {
        folderId.clear();
    }
    if (folderId.isEmpty()) {
        for (const BackupDir& dir : listing->dirs) {
            // The parent is compared as well, since a folder of the same name may lie deeper in
            // the tree.
            if (dir.name == PhotosStorage::flatFolderName() && dir.parentId == clientRootFolderId) {
                folderId = dir.id;
                break;
            }
        }
    }
    if (folderId.isEmpty()) {
        cleanupLog().error("Photos GC — flat folder not found; nil-serverId entries will be skipped");
        co_return byPath;
    }
    for (const BackupFile& file : listing->files) {
        // Only direct children enter the map, so a file in a subfolder cannot lend its id to an
        // orphan of the same name.
        if (file.parentId == folderId) {
            byPath.insert(PhotosStorage::flatFolderServerPath() + QLatin1Char('/') + file.name, file.id);
        }
    }
    co_return byPath;
}

}  // namespace

// The prefix includes the closing slash, so the folder's own path fails the test, and so does a
// sibling whose name merely begins the same way.
bool isDeletablePhotosResourcePath(const QString& serverPath) {
    const QString folder = PhotosStorage::flatFolderServerPath() + QLatin1Char('/');
    if (!serverPath.startsWith(folder)) {
        return false;
    }
    // What follows the prefix has to be one plain name. "/.quillborn-photos/ab.jpg" gives "ab.jpg"
    // and passes; "x/ab.jpg", "..", "." and an empty rest do not.
    const QString name = serverPath.mid(folder.size());
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

namespace {

QCoro::Task<void> collectOrphans(QList<PhotoOrphanByte> orphans, std::shared_ptr<FilesAPI> files,
                                 std::shared_ptr<UserSettingsStore> stateDB, QString clientId,
                                 QString clientRootFolderId, CancellationToken cancel) {
    QHash<QString, QString> byPath;
    // The listing costs a request, so it is fetched only when some orphan needs it.
    const bool anyWithoutId =
        std::any_of(orphans.cbegin(), orphans.cend(), [](const PhotoOrphanByte& orphan) { return !orphan.serverId; });
    if (anyWithoutId) {
        byPath = co_await reservedFolderFiles(files, stateDB, clientId, clientRootFolderId, cancel);
    }
    for (const PhotoOrphanByte& orphan : orphans) {
        // The orphan's own id wins over the map. A path that is not in the map gives an empty
        // string, and the orphan is skipped.
        const QString id = orphan.serverId.value_or(byPath.value(orphan.serverPath));
        if (id.isEmpty()) {
            cleanupLog().error("Photos GC skip — no serverId for %1", {log::pub(orphan.contentHash)});
            continue;
        }
        // Stricter than the reserved-path test: that one also takes the
        // folder itself and the manifests, which must never go.
        if (!isDeletablePhotosResourcePath(orphan.serverPath)) {
            cleanupLog().error("Photos GC skip — non-reserved path %1", {log::pub(orphan.serverPath)});
            continue;
        }
        std::exception_ptr deleteError;
        try {
            co_await files->deleteItem(id, cancel);
        } catch (...) {
            deleteError = std::current_exception();
        }
        if (deleteError) {
            // After a cancellation the remaining deletes would fail too, so the loop ends quietly
            // without logging an error for each.
            if (cancel.isCancelled()) {
                co_return;
            }
            cleanupLog().error("Photos GC delete failed for %1: %2",
                               {log::pub(orphan.serverPath), log::pub(photosErrorDescription(deleteError))});
            continue;
        }
        cleanupLog().info("Photos GC deleted orphan byte %1 at %2",
                          {log::pub(orphan.contentHash), log::pub(orphan.serverPath)});
    }
}

}  // namespace

// Not a coroutine: a converted store pointer stays a plain argument here, and
// the coroutine gets a named one (g++ 12 mishandles temporaries handed to
// coroutine parameters).
QCoro::Task<void> collectOrphanedPhotoBytes(QList<PhotoOrphanByte> orphans, std::shared_ptr<FilesAPI> files,
                                            std::shared_ptr<UserSettingsStore> settings, QString clientId,
                                            QString clientRootFolderId, CancellationToken cancel) {
    return collectOrphans(orphans, files, settings, clientId, clientRootFolderId, cancel);
}

}  // namespace quillborn
