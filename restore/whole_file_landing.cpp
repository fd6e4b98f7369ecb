/*
 * Writes a body held in memory to a work file and renames that to its final name. Failures up to
 * the size check become a DownloadError with a readable message, while a cancel or a refused move
 * comes back in the result, because the work file is complete by then.
 */
#include "restore/whole_file_landing.h"

#include "api/download_error.h"
#include "files/owned_descriptor.h"
#include "restore/restore_file_ops.h"

#include <sys/stat.h>

#include <cerrno>

namespace quillborn::restore_files {

WholeFileLanded landWholeFile(const WholeFile& file) {
    int opened = -1;
    try {
        opened = openWorkFileDescriptor(file.folder, file.workLeaf);
    } catch (const std::system_error& error) {
        throw DownloadError::localFileError(
            QStringLiteral("Could not open work file %1: %2").arg(file.workPath, beneathErrorText(error)));
    }
    OwnedDescriptor work(opened);
    if (!writeAll(work.get(), file.bytes.constData(), file.bytes.size())) {
        // Saved first, because building the message may overwrite errno.
        const int error = errno;
        throw DownloadError::localFileError(
            QStringLiteral("Could not write work file %1: %2").arg(file.workPath, errorText(error)));
    }
    struct stat status {};
    // Measured from the file rather than taken from bytes.size(), so whatever else the work file
    // holds counts too. A failed fstat gives 0, which the check below rejects unless the server's
    // size is 0.
    const qint64 actual = ::fstat(work.get(), &status) == 0 ? qint64(status.st_size) : 0;
    // The date goes on before the move: a rename keeps it, and no look-up by name is needed.
    if (file.modified)
        setModificationTimeOfOpenFile(work.get(), *file.modified);
    // Some file systems report a failed write only at close, so its result decides whether the
    // file may move.
    if (!work.close()) {
        const int error = errno;
        throw DownloadError::localFileError(
            QStringLiteral("Could not close work file %1: %2").arg(file.workPath, errorText(error)));
    }
    checkWorkFileSize(actual, file.serverSize);
    WholeFileLanded landed;
    landed.written = actual;
    if (file.cancel.isCancelled()) {
        landed.cancelled = true;
        return landed;
    }
    try {
        file.folder.renameNoReplace(file.workLeaf, file.folder, file.leaf);
    } catch (const std::system_error& error) {
        landed.moveFailure = error;
    }
    return landed;
}

void checkWorkFileSize(qint64 actual, qint64 serverSize) {
    if (actual != serverSize)
        throw DownloadError::localFileError(
            QStringLiteral("Partial size mismatch after stream: actual=%1, serverSize=%2").arg(actual).arg(serverSize));
}

}  // namespace quillborn::restore_files
