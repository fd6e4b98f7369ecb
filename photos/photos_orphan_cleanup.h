#pragma once

// After a reconcile finalized assets: deletes on the server the resource
// files no remaining asset uses. Only a file directly in the reserved folder
// ("/.quillborn-photos/<name>", no further "/") is ever deleted: never the
// folder itself, anything deeper, or a manifest. Never throws; each failure
// is logged and only ends that one item.

#include "api/files_api.h"
#include "core/cancellation.h"
#include "persistence/photos_reconcile.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <memory>

namespace quillborn {

class UserSettingsStore;

// Whether the clean-up may delete the file at `serverPath`.
bool isDeletablePhotosResourcePath(const QString& serverPath);

// Orphans without a server id are found by name in the reserved folder (its
// id from the stored setting, else from the client root's listing).
QCoro::Task<void> collectOrphanedPhotoBytes(QList<PhotoOrphanByte> orphans, std::shared_ptr<FilesAPI> files,
                                            std::shared_ptr<UserSettingsStore> settings, QString clientId,
                                            QString clientRootFolderId, CancellationToken cancel);

}  // namespace quillborn
