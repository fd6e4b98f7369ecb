/*
 * Passes the unwritten tail to QFile::write again and again until every byte is accepted or a call
 * makes no progress, which throws.
 */
#include "api/file_writes.h"

#include "api/download_error.h"

#include <cerrno>
#include <system_error>

namespace quillborn {

void writeAll(QFile& file, const char* data, qint64 length) {
    qint64 done = 0;
    while (done < length) {
        // Cleared so that an errno left by earlier work is not reported; if it stays 0, the
        // message falls back to EIO.
        errno = 0;
        const qint64 count = file.write(data + done, length - done);
        if (count > 0) {
            done += count;
            continue;
        }
        const int error = errno;
        if (file.error() != QFileDevice::NoError)
            throw DownloadError::localFileError(file.errorString());
        throw DownloadError::localFileError(
            QString::fromStdString(std::generic_category().message(error != 0 ? error : EIO)));
    }
}

}  // namespace quillborn
