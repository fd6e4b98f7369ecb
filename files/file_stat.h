#pragma once

#include "files/file_system.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace quillborn {

// Size and modification time of the file an upload sends. Blocking: call on
// a worker thread.
struct FileStat {
    qint64 size = 0;
    QDateTime modificationDate;  // UTC, millisecond precision

    // Follows symbolic links. Throws LocalFileError naming the path and the
    // system's reason when the item cannot be read.
    static FileStat of(const FileSystem& fileSystem, const QString& path);
    // The modification date alone; nullopt when it cannot be read.
    static std::optional<QDateTime> modificationDateOf(const FileSystem& fileSystem, const QString& path);
};

}  // namespace quillborn
