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
//
// `spare`, when nobody else holds it and it has the room, is read into
// instead of a new buffer: a fresh chunk's memory is a page fault per 4 KiB
// wherever the heap gives freed memory back, and on a paravirtualised machine
// those faults cost more than reading and hashing the bytes.
QByteArray readChunk(FileHandle& file, const QString& path, qint64 offset, qint64 fileSize, qint64 maxChunk,
                     QByteArray spare = {});

}  // namespace quillborn
