#pragma once

#include <QByteArray>
#include <QFile>

namespace quillborn {

// Reads the chunk at `offset`: the next min(fileSize - offset, maxChunk) bytes.
// Throws UploadError::localFileError when the seek or the read fails or the
// read returns nothing, and UploadError::fileWasModified when it returns fewer
// bytes than asked (the file shrank under the upload).
QByteArray readChunk(QFile& file, qint64 offset, qint64 fileSize, qint64 maxChunk);

} // namespace quillborn
