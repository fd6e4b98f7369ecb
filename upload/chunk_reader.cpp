/*
 * Reads one chunk of an open file and accepts it only when its length is exactly what the caller's
 * file size promises.
 */
#include "upload/chunk_reader.h"

#include "api/upload_error.h"

#include <algorithm>

namespace quillborn {

QByteArray readChunk(QFile& file, qint64 offset, qint64 fileSize, qint64 maxChunk)
{
    // The last chunk may be short: size 10, offset 8 and limit 4 give 2 bytes.
    const qint64 length = std::min(fileSize - offset, maxChunk);
    if (!file.seek(offset))
        throw UploadError::localFileError(QStringLiteral("seek to %1 failed: %2").arg(offset).arg(file.errorString()));
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 total = 0;
    // A single read may deliver less than asked, so reading goes on until the chunk is full or the
    // file ends.
    while (total < length) {
        const qint64 got = file.read(bytes.data() + total, length - total);
        if (got < 0)
            throw UploadError::localFileError(
                QStringLiteral("read at offset %1 failed: %2").arg(offset + total).arg(file.errorString()));
        if (got == 0)
            break;
        total += got;
    }
    if (total == 0)
        throw UploadError::localFileError(
            QStringLiteral("read of %1 bytes at offset %2 returned empty").arg(length).arg(offset));
    if (total != length)
        throw UploadError::fileWasModified();
    return bytes;
}

} // namespace quillborn
