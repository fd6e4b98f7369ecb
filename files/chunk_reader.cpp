/*
 * Reads one chunk with a single positioned read and returns it only when it is complete. The
 * length is fixed first, then a buffer is chosen, and the count read decides between success and
 * the two kinds of error.
 */
#include "files/chunk_reader.h"

#include "files/local_file_error.h"

#include <algorithm>

namespace quillborn {

QByteArray readChunk(FileHandle& file, const QString& path, qint64 offset, qint64 fileSize, qint64 maxChunk,
                     QByteArray spare) {
    // The offset must lie below fileSize: at the end the length is 0, which finishes as the
    // "returned empty" error.
    const qint64 length = std::min(fileSize - offset, maxChunk);
    // Written only when unshared: another holder (a request still sending it)
    // must never see its bytes change.
    const bool reusable = spare.isDetached() && spare.capacity() >= length;
    QByteArray bytes = reusable ? std::move(spare) : QByteArray(length, Qt::Uninitialized);
    bytes.resize(length);
    const FileResult<qint64> read = file.readAt(offset, bytes.data(), length);
    if (!read.ok())
        throw LocalFileError::readFailed(path, read.errorNumber,
                                         QStringLiteral("read at offset %1 failed: %2")
                                             .arg(offset)
                                             .arg(LocalFileError::systemText(read.errorNumber)));
    const qint64 total = *read.value;
    // Tested before the length comparison, which would otherwise report an empty read as modified.
    if (total == 0)
        throw LocalFileError::readFailed(
            path, 0, QStringLiteral("read of %1 bytes at offset %2 returned empty").arg(length).arg(offset));
    if (total != length)
        throw LocalFileError::modified(path);
    return bytes;
}

}  // namespace quillborn
