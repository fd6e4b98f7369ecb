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
// The suffix alone does not make a bundle: a user's own file may carry it. A
// work file that unzip cannot list as an archive, or whose listing holds no
// item of the bundle's name, is left as it is for the caller to put in place
// as the plain file under its own name.
//
// Archives come from the server and are outside input. Before anything is
// unpacked, one whose listing (names normalised: "." and empty components
// dropped) holds an absolute path, a ".." component or an entry under a
// symbolic link entry is refused. After unpacking into the private temporary
// folder, the bundle is accepted only when its top item is a real folder of
// the expected name and every link inside it, resolved against the bundle's
// top (following the links it meets), stays inside and is not absolute. A
// refused archive, or one unzip rejects, is removed and so is its resume row
// (ArchiveRejected), so the next attempt fetches it again; what was unpacked
// goes with the temporary folder. Every step on the destination side works
// through the open folder of the target, never following a link. The children
// (listing and unzip) are started with an argument list, never a shell, and a
// cancellation terminates them.

#include "api/download_error.h"
#include "core/cancellation.h"
#include "files/beneath_folder.h"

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

// The archive itself is at fault: refused by the checks, or rejected by unzip
// with a status other than 0. finalizeBundle() has removed it; the caller
// drops its resume row.
class ArchiveRejected : public DownloadError {
public:
    explicit ArchiveRejected(DownloadError error) : DownloadError(std::move(error)) {}
};

// Why an archive with these entries must not be unpacked, or nothing.
std::optional<QString> refusalReason(const QList<ArchiveEntry>& entries);

// The bundle folder an archive path stands for: the path without ".qbbundle.zip".
QString targetPath(const QString& archiveLocalPath);

// True when an entry lies at or under the top item `bundleName`.
bool holdsBundle(const QList<ArchiveEntry>& entries, const QString& bundleName);

// The archive's entries, in archive order; nothing when unzip exits with a
// status other than 0 (no archive it can read). Throws
// DownloadError::localFileError (the tool did not run, or was killed) or
// CancelledError.
QCoro::Task<std::optional<QList<ArchiveEntry>>> listArchive(QString zipPath, QString unzipProgram,
                                                            CancellationToken cancel);

// unzip -q -o <zip> -d <folder>. Throws DownloadError::localFileError when the
// tool cannot start or ends by a signal it was not sent by a cancellation,
// ArchiveRejected when it exits with a status other than 0, CancelledError
// when the restore cancelled it.
QCoro::Task<void> unzipArchive(QString zipPath, QString intoDirectory, QString unzipProgram, CancellationToken cancel);

// Why the unpacked bundle folder must not be put in place: a symbolic link in
// it that is absolute or that resolves, through the links it meets, outside
// the bundle. Nothing when every link stays inside.
std::optional<QString> escapingLink(const OpenFolder& bundle);

// Unpacks the complete archive `workName` in `folder` (the target's folder)
// and moves the bundle folder to `target` in it; returns `target`. Nothing
// when the work file is no archive of this bundle: it is left untouched.
// `site` names the caller's step in failure texts. The temporary folder is
// gone whatever the outcome; the archive is gone once unpacking succeeded or
// the archive was rejected.
QCoro::Task<std::optional<QString>> finalizeBundle(OpenFolder folder, QString workName, QString target,
                                                   QString serverFileId, QString site, QString unzipProgram,
                                                   CancellationToken cancel);

}  // namespace quillborn::bundle_restore
