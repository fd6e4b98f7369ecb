/*
 * Looks up size and modification date by path. Both lookups follow links, so a link reports its
 * target's values; they differ in failure, where one throws with the path and system text.
 */
#include "files/file_stat.h"

#include "files/local_file_error.h"

namespace quillborn {

FileStat FileStat::of(const FileSystem& fileSystem, const QString& path) {
    const FileResult<FileStatus> status = fileSystem.status(path, true);
    if (!status.ok())
        throw LocalFileError::failed(path, path + QStringLiteral(": ") + LocalFileError::systemText(status.errorNumber),
                                     status.errorNumber);
    return {status.value->size, status.value->modificationDate};
}

std::optional<QDateTime> FileStat::modificationDateOf(const FileSystem& fileSystem, const QString& path) {
    // The errno is dropped here: a caller cannot tell a missing file from an unreadable one.
    const FileResult<FileStatus> status = fileSystem.status(path, true);
    if (!status.ok())
        return std::nullopt;
    return status.value->modificationDate;
}

}  // namespace quillborn
