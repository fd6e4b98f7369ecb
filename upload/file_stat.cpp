/*
 * Asks the system for a file's size and modification time, with one entry point that throws on
 * failure and one that returns an empty optional.
 */
#include "upload/file_stat.h"

#include "api/upload_error.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quillborn {

namespace {

QDateTime toDate(const struct stat& info)
{
    // Anything below a millisecond is cut off, not rounded: 1 s and 234567890 ns become 1234 ms.
    const qint64 msecs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

} // namespace

FileStat FileStat::of(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        throw UploadError::localFileError(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    return {qint64(info.st_size), toDate(info)};
}

std::optional<QDateTime> FileStat::modificationDateOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return toDate(info);
}

} // namespace quillborn
