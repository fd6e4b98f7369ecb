#pragma once

#include <QDateTime>
#include <QString>

namespace quillborn {

// Size and modification time of the file an upload sends.
struct FileStat {
    qint64 size = 0;
    QDateTime modificationDate;  // UTC, millisecond precision

    // Follows symbolic links. Throws UploadError::localFileError naming the
    // path and the system's reason when the item cannot be read.
    static FileStat of(const QString& path);
    // The modification date alone; nullopt when it cannot be read.
    static std::optional<QDateTime> modificationDateOf(const QString& path);
};

} // namespace quillborn
