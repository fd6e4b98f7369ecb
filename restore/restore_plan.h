#pragma once

// The plan of one restore run: which folders to create (shallowest first) and
// which files to download (sorted by local path), from the server listing:
//
//   selection  the selected ids, everything below them and the folders above
//              them (no selection: everything)
//   reserved   left out: the Photos folder in the client root with all it
//              holds, and the translations sidecar and Photos manifest files
//              in the client root
//   paths      LocalPathResolver; an item without a local path is left out
//   collisions of two files on one local path: the first in sorted order wins,
//              the other is logged and left out
//
// Left-out items are counted nowhere.

#include "api/file_list.h"
#include "core/log.h"
#include "restore/restore_paths.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn {

struct RestoreDirEntry {
    QString id;
    QString path;
    int depth = 0;  // components below the destination; 1 directly in it
    friend bool operator==(const RestoreDirEntry&, const RestoreDirEntry&) = default;
};

struct RestoreFileEntry {
    QString id;    // the server file id
    QString path;  // the local target
    qint64 size = 0;
    std::optional<QDateTime> modified;  // the listing's date, when it has a readable one
    friend bool operator==(const RestoreFileEntry&, const RestoreFileEntry&) = default;
};

struct RestorePlan {
    QList<RestoreDirEntry> folders;  // in creation order
    QList<RestoreFileEntry> files;   // in download order
};

RestorePlan planRestore(const BackupFilelistResponse& listing, const ListingMaps& maps, const QString& rootId,
                        const std::optional<QStringList>& selectedItemIds, const LocalPathResolver& resolver,
                        const log::Logger& logger);

// True when the walk up from `startId` meets a reserved folder before the
// root, the nil id or a missing parent; at most 512 steps (a cycle ends it).
bool isInsideReservedFolder(const QString& startId, const QSet<QString>& reservedIds, const QString& rootId,
                            const QHash<QString, QString>& parents);

}  // namespace quillborn
