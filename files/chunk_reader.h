#pragma once

#include "files/file_system.h"

#include <QByteArray>
#include <QString>

namespace quillborn {

// Reads the chunk at `offset`: the next min(fileSize - offset, maxChunk) bytes
// of `file` (opened from `path`, which the errors name). Blocking: call on a
// worker thread. Throws LocalFileError: readFailed when the read fails or
// returns nothing, modified when it returns fewer bytes than asked (the file
// shrank under the upload).
QByteArray readChunk(FileHandle& file, const QString& path, qint64 offset, qint64 fileSize, qint64 maxChunk);

}  // namespace quillborn
