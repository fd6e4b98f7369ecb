/*
 * Reads the account's backups and storage from the server through a client made for the call, and
 * turns exceptions into failure responses. The file tree takes a longer path: the listing is
 * fetched, then a worker thread filters it and builds either records or finished JSON, so a large
 * listing doesn't hold up the calling thread.
 */
#include "service/backup_browser.h"

#include "api/backup_clients_api.h"
#include "api/files_api.h"
#include "core/json.h"
#include "core/on_worker.h"
#include "service/error_text.h"

namespace quillborn {

namespace {

const QString kNotSignedIn = QStringLiteral("Not signed in");

// A response's JSON: the tree's written straight from the listing, a
// failure's (small, plain text) encoded the ordinary way.
struct EncodedResponse {
    QByteArray bytes;
    // The two constructors let buildFileTree make its Result in the same way from built bytes and
    // from a failure.
    explicit EncodedResponse(QByteArray encoded) : bytes(std::move(encoded)) {}
    explicit EncodedResponse(const EngineResponse& response) : bytes(response.encodeJson()) {}
};

}  // namespace

StorageResponse StorageResponse::decode(const QByteArray& bytes) {
    const QJsonObject object = json::parseObject(bytes);
    return StorageResponse{.used = json::required(object, QStringLiteral("used"), json::readInt64),
                           .usedBackup = json::required(object, QStringLiteral("usedBackup"), json::readInt64),
                           .size = json::required(object, QStringLiteral("size"), json::readInt64),
                           .available = json::required(object, QStringLiteral("available"), json::readInt64)};
}

BackupBrowser::BackupBrowser(const AccountApiFactory& api) : api_(api) {
    // One thread, so trees are built one after another and a second request waits for the first.
    treeWorker_.setMaxThreadCount(1);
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

// Shared by both tree calls. Result must be constructible from an EngineResponse, for failures,
// and from what build returns. build receives the listing with its visible entries and runs on the
// worker, so it must not touch state that belongs to the calling thread.
template <class Result, class Build>
QCoro::Task<Result> BackupBrowser::buildFileTree(QString sourceFolderId, Build build) {
    const std::shared_ptr<APIClient> client = api_.makeClient();
    if (!client) {
        co_return Result(EngineResponse::failure(kNotSignedIn));
    }
    try {
        FilesAPI api(client);
        CancellationToken noCancel;
        FileListing listing = co_await api.fileListing(sourceFolderId, noCancel);
        // The listing is moved and the id converted into the closure, so the worker reads nothing
        // from this coroutine's frame.
        auto work = [listing = std::move(listing), rootId = sourceFolderId.toUtf8(), build](const std::atomic<bool>&) {
            return Result(build(listing, file_tree::visibleEntries(listing, rootId)));
        };
        // Not cancellable: the work owns everything it reads.
        const CancellationToken runsToTheEnd = CancellationToken::none();
        co_return co_await onWorker(treeWorker_, std::move(work), runsToTheEnd);
    } catch (const std::exception& error) {
        co_return Result(EngineResponse::failure(QStringLiteral("getBackupFileTree failed: ") + errorText(error)));
    }
}

QCoro::Task<EngineResponse> BackupBrowser::getBackupFileTree(QString sourceFolderId) {
    const auto records = [](const FileListing& listing, const file_tree::VisibleEntries& visible) {
        return EngineResponse(response::BackupFileTree{file_tree::items(listing, visible)});
    };
    // Not a coroutine itself: the inner task is returned as it is and owns the id moved into it.
    return buildFileTree<EngineResponse>(std::move(sourceFolderId), records);
}

QCoro::Task<QByteArray> BackupBrowser::encodedBackupFileTree(QString sourceFolderId) {
    const auto bytes = [](const FileListing& listing, const file_tree::VisibleEntries& visible) {
        return file_tree::encodedResponse(listing, visible);
    };
    // A failure has been encoded to JSON by this point too, so the caller gets bytes for either
    // outcome.
    const EncodedResponse encoded = co_await buildFileTree<EncodedResponse>(std::move(sourceFolderId), bytes);
    co_return encoded.bytes;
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
        // The server's size is handed on as total; the other three values keep their names.
        co_return response::StorageInfo{StorageInfoDTO{
            .used = reply.used, .usedBackup = reply.usedBackup, .total = reply.size, .available = reply.available}};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getStorageInfo failed: ") + errorText(error));
    }
}

// Applies the same filter as buildFileTree, but on the calling thread and to a listing already at
// hand, first turned into the compact form the filter reads.
QList<ServerFileItemDTO> BackupBrowser::visibleItems(const BackupFilelistResponse& listing, const QString& rootId) {
    const FileListing compact = FileListing::of(listing);
    return file_tree::items(compact, file_tree::visibleEntries(compact, rootId.toUtf8()));
}

}  // namespace quillborn
