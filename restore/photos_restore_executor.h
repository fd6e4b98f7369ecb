#pragma once

// Writes a Photos restore plan into a local export folder:
//
//   export root, plan folders (unsafe paths refused with a warning)
//   for each resource file name, in the order of its first job:
//       not on the server  -> its exports counted missing, warning
//       download once into ".qbphoto-<uuid>.partial" beside the first export
//       path, put in place (failure: warning, next name)
//       copy the placed file to every further export path (failure: warning)
//       progress report
//
// Only a folder that cannot be created, or cancellation, ends a run early;
// what was placed stays. Strictly sequential: one download at a time.

#include "core/cancellation.h"
#include "core/log.h"
#include "persistence/photos_restore_planner.h"
#include "restore/photos_resource_downloader.h"
#include "restore/photos_restore_summary.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

namespace quillborn {

class PhotosRestoreExecutor {
public:
    using Progress = std::function<void(const PhotosRestoreSummary&)>;
    // Puts a finished temporary file at its target, replacing a file there.
    using ReplaceItem = std::function<void(const QString& source, const QString& target)>;

    PhotosRestoreExecutor(std::shared_ptr<PhotosResourceDownloading> downloader, QString exportRoot,
                          QHash<QString, QString> fileIdByFilename);

    // Renames within the folder: an existing file at the target is replaced
    // atomically, the source is consumed. Throws std::system_error.
    static void defaultReplaceItem(const QString& source, const QString& target);

    // A relative path that stays below the folder it is joined to: not
    // empty, not absolute, no ".." component.
    static bool isContainedRelativePath(const QString& path);

    // Throws the folder creation's error and CancelledError only.
    QCoro::Task<PhotosRestoreSummary> run(PhotosRestorePlan plan, Progress progress, CancellationToken cancel) const;

    ReplaceItem replaceItem = &PhotosRestoreExecutor::defaultReplaceItem;

private:
    std::shared_ptr<PhotosResourceDownloading> downloader_;
    QString exportRoot_;
    QHash<QString, QString> fileIdByFilename_;
    log::Logger log_;
};

}  // namespace quillborn
