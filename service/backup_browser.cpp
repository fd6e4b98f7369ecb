#include "service/backup_browser.h"

#include "api/backup_clients_api.h"
#include "api/files_api.h"
#include "core/json.h"
#include "persistence/photos_storage.h"
#include "persistence/translations_sidecar.h"
#include "service/error_text.h"

#include <QHash>
#include <QSet>

namespace quillborn {

namespace {

const QString kPhotosManifestPrefix = QStringLiteral(".quillborn-photos-manifest.");
const QString kNotSignedIn = QStringLiteral("Not signed in");

}  // namespace

StorageResponse StorageResponse::decode(const QByteArray& bytes) {
    const QJsonObject object = json::parseObject(bytes);
    return StorageResponse{.used = json::required(object, QStringLiteral("used"), json::readInt64),
                           .usedBackup = json::required(object, QStringLiteral("usedBackup"), json::readInt64),
                           .size = json::required(object, QStringLiteral("size"), json::readInt64),
                           .available = json::required(object, QStringLiteral("available"), json::readInt64)};
}

QCoro::Task<EngineResponse> BackupBrowser::listBackupClients() {
    const std::shared_ptr<APIClient> client = api_.makeClient();
    if (!client) {
        co_return EngineResponse::failure(kNotSignedIn);
    }
    try {
        BackupClientsAPI api(client);
        CancellationToken noCancel;
        const BackupClientsResponse reply = co_await api.list(noCancel);
        QList<BackupClientDTO> clients;
        clients.reserve(reply.clients.size());
        for (const BackupClient& c : reply.clients) {
            clients.append(BackupClientDTO{.id = c.id, .name = c.name, .folderId = c.folderId});
        }
        co_return response::BackupClients{clients};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("listBackupClients failed: ") + errorText(error));
    }
}

QCoro::Task<EngineResponse> BackupBrowser::getBackupFileTree(QString sourceFolderId) {
    const std::shared_ptr<APIClient> client = api_.makeClient();
    if (!client) {
        co_return EngineResponse::failure(kNotSignedIn);
    }
    try {
        FilesAPI api(client);
        CancellationToken noCancel;
        const BackupFilelistResponse listing = co_await api.backupFilelist(sourceFolderId, noCancel);
        co_return response::BackupFileTree{visibleItems(listing, sourceFolderId)};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getBackupFileTree failed: ") + errorText(error));
    }
}

QCoro::Task<EngineResponse> BackupBrowser::getStorageInfo() {
    const std::shared_ptr<APIClient> client = api_.makeClient();
    if (!client) {
        co_return EngineResponse::failure(kNotSignedIn);
    }
    try {
        const QString path = QStringLiteral("/account/storage");
        const QList<QueryItem> noQuery;
        CancellationToken noCancel;
        const StorageResponse reply = co_await client->get<StorageResponse>(path, noQuery, CallOptions{}, noCancel);
        co_return response::StorageInfo{StorageInfoDTO{
            .used = reply.used, .usedBackup = reply.usedBackup, .total = reply.size, .available = reply.available}};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getStorageInfo failed: ") + errorText(error));
    }
}

QList<ServerFileItemDTO> BackupBrowser::visibleItems(const BackupFilelistResponse& listing, const QString& rootId) {
    QHash<QString, QString> parentOf;
    QSet<QString> photosRoots;
    for (const BackupDir& dir : listing.dirs) {
        parentOf.insert(dir.id, dir.parentId);
        if (dir.parentId == rootId && dir.name == PhotosStorage::flatFolderName()) {
            photosRoots.insert(dir.id);
        }
    }
    const auto underPhotos = [&](const QString& start) {
        if (photosRoots.isEmpty()) {
            return false;
        }
        QString cursor = start;
        for (int steps = 0; cursor != rootId && steps < kMaxAncestorSteps; ++steps) {
            if (photosRoots.contains(cursor)) {
                return true;
            }
            const auto parent = parentOf.constFind(cursor);
            if (parent == parentOf.constEnd()) {
                return false;
            }
            cursor = *parent;
        }
        return false;
    };

    QList<ServerFileItemDTO> items;
    items.reserve(listing.dirs.size() + listing.files.size());
    for (const BackupDir& dir : listing.dirs) {
        if (!underPhotos(dir.id)) {
            items.append(ServerFileItemDTO{
                .id = dir.id, .parentId = dir.parentId, .name = dir.name, .isFolder = true, .size = 0});
        }
    }
    for (const BackupFile& file : listing.files) {
        if (underPhotos(file.parentId)) {
            continue;
        }
        if (file.parentId == rootId
            && (file.name.startsWith(kPhotosManifestPrefix)
                || file.name.startsWith(TranslationsSidecar::filenamePrefix))) {
            continue;
        }
        items.append(ServerFileItemDTO{
            .id = file.id, .parentId = file.parentId, .name = file.name, .isFolder = false, .size = file.size});
    }
    return items;
}

}  // namespace quillborn
