#pragma once

// Bundle restore: a bundle (a folder shown as one item, such as an
// application) is stored on the server as one zip archive named
// <bundle> + ".qbbundle.zip". Once the archive is complete in its work file it
// is unpacked by the system's unzip into a fresh hidden folder beside the
// target and the bundle folder is moved into place:
//
//   work file --list + check entries--> unzip -q -o <work> -d <temp>
//            --> delete archive --> temp/<bundle> --move, never replacing--> target
//
// Archives come from the server and are outside input: one whose listing holds
// an absolute path, a ".." component or an entry under a symbolic link entry is
// refused before anything is unpacked. The children (listing and unzip) are
// started with an argument list, never a shell, and a cancellation terminates
// them.

#include "core/cancellation.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <optional>

namespace quillborn::bundle_restore {

struct ArchiveEntry {
    QString name;  // as the listing shows it
    bool isSymlink = false;
    friend bool operator==(const ArchiveEntry&, const ArchiveEntry&) = default;
};

// Why an archive with these entries must not be unpacked, or nothing.
std::optional<QString> refusalReason(const QList<ArchiveEntry>& entries);

// The bundle folder an archive path stands for: the path without ".qbbundle.zip".
QString targetPath(const QString& archiveLocalPath);

// The archive's entries, in archive order. Throws DownloadError::localFileError
// or CancelledError.
QCoro::Task<QList<ArchiveEntry>> listArchive(QString zipPath, QString unzipProgram, CancellationToken cancel);

// unzip -q -o <zip> -d <folder>. Throws DownloadError::localFileError when the
// tool cannot start, exits with a status other than 0 or ends by a signal it
// was not sent by a cancellation; CancelledError when the restore cancelled it.
QCoro::Task<void> unzipArchive(QString zipPath, QString intoDirectory, QString unzipProgram, CancellationToken cancel);

// Unpacks the complete archive in `workPath` and moves the bundle folder to
// `target`; returns `target`. `site` names the caller's step in failure texts.
// The temporary folder is gone whatever the outcome; the archive is gone once
// unpacking succeeded.
QCoro::Task<QString> finalizeBundle(QString workPath, QString archiveLocalPath, QString target, QString serverFileId,
                                    QString site, QString unzipProgram, CancellationToken cancel);

}  // namespace quillborn::bundle_restore
