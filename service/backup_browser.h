#pragma once

// Read-only views of what the account holds, for choosing what to restore:
// the backed-up computers, one backup's file tree and the storage figures.
// One request each with a fresh API client for the signed-in account.
//
// The file tree hides the service's own bookkeeping at the top of a backup:
// the Photos folder ".quillborn-photos" with everything below it, and the
// Photos manifest and translations sidecar files. The same names deeper down
// are ordinary user items and are listed.

#include "api/file_list.h"
#include "contract/engine_response.h"
#include "service/account_api.h"
#include "service/backup_file_tree.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QThreadPool>

namespace quillborn {

// The reply of GET /account/storage: four required signed 64-bit figures.
struct StorageResponse {
    qint64 used = 0;
    qint64 usedBackup = 0;
    qint64 size = 0;
    qint64 available = 0;
    static StorageResponse decode(const QByteArray& bytes);  // throws json::DecodeError
};

class BackupBrowser {
public:
    static constexpr int kMaxAncestorSteps = file_tree::kMaxAncestorSteps;

    explicit BackupBrowser(const AccountApiFactory& api);

    QCoro::Task<EngineResponse> listBackupClients();
    QCoro::Task<EngineResponse> getBackupFileTree(QString sourceFolderId);
    // The same answer as getBackupFileTree's, as its JSON bytes, built from
    // the compact listing on a worker: a tree of a million entries neither
    // holds the main thread nor becomes a million records first.
    QCoro::Task<QByteArray> encodedBackupFileTree(QString sourceFolderId);
    QCoro::Task<EngineResponse> getStorageInfo();

    // The listing below `rootId` as the application's flat list: kept folders
    // then kept files, each in the listing's order.
    static QList<ServerFileItemDTO> visibleItems(const BackupFilelistResponse& listing, const QString& rootId);

private:
    // The listing below the folder, then `build` on the tree worker.
    template <class Result, class Build>
    QCoro::Task<Result> buildFileTree(QString sourceFolderId, Build build);

    const AccountApiFactory& api_;
    // One tree at a time is built: two would hold two listings at once.
    QThreadPool treeWorker_;
};

}  // namespace quillborn
