#include "restore/restore_file_ops.h"

#include "core/uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace quillborn::restore_files {

namespace {

std::system_error systemError(int error, const QString& path) {
    return std::system_error(error, std::generic_category(), path.toStdString());
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(native(path).toStdString());
}

constexpr mode_t kFileMode = 0644;

}  // namespace

QString errorText(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}

QString errorText(const std::error_code& error) {
    return QString::fromStdString(error.message());
}

bool existsFollowingLinks(const QString& path) {
    struct stat info {};
    return ::stat(native(path).constData(), &info) == 0;
}

bool existsAt(const QString& path) {
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0;
}

std::optional<qint64> regularFileSize(const QString& path) {
    struct stat info {};
    if (::lstat(native(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return qint64(info.st_size);
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString lastComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

qint64 componentCount(const QString& path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
}

QString workFilePath(const QString& localPath) {
    const QString name = QStringLiteral(".qbrestore-") + newUuidText() + QStringLiteral(".partial");
    const QString folder = folderOf(localPath);
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

std::shared_ptr<QFile> openWorkFileForWriting(const QString& path) {
    const QByteArray name = native(path);
    struct stat info {};
    const bool exists = ::lstat(name.constData(), &info) == 0;
    const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL);
    const int fd = ::open(name.constData(), flags, kFileMode);
    if (fd < 0)
        throw systemError(errno, path);
    auto file = std::make_shared<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw systemError(EIO, path);
    }
    return file;
}

std::shared_ptr<QFile> openWorkFileForWriting(const OpenFolder& folder, const QString& name) {
    const int fd = folder.holds(name) ? folder.openFileForWriting(name) : folder.createFile(name, kFileMode);
    auto file = std::make_shared<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw systemError(EIO, folder.pathOf(name));
    }
    return file;
}

std::optional<qint64> regularFileSize(const OpenFolder& folder, const QString& name) {
    const std::optional<struct stat> info = folder.statusOf(name);
    if (!info || !S_ISREG(info->st_mode))
        return std::nullopt;
    return qint64(info->st_size);
}

void createEmptyFileExclusively(const QString& path) {
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0)
        throw systemError(errno, path);
    ::close(fd);
}

void moveNoReplace(const QString& from, const QString& to) {
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) != 0)
        throw systemError(errno, to);
}

void createDirectories(const QString& path) {
    std::error_code error;
    std::filesystem::create_directories(fsPath(path), error);
    if (error)
        throw std::system_error(error, path.toStdString());
}

void createPrivateDirectory(const QString& path) {
    if (::mkdir(native(path).constData(), 0700) != 0)
        throw systemError(errno, path);
}

void removeFileQuietly(const QString& path) {
    ::unlink(native(path).constData());
}

void removeTreeQuietly(const QString& path) {
    std::error_code ignored;
    std::filesystem::remove_all(fsPath(path), ignored);  // removes links, never what they point to
}

std::optional<QDateTime> parseHttpDate(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\\d{2}) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\\d{4}) "
        "(\\d{2}):(\\d{2}):(\\d{2}) (GMT|UTC)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date(match.captured(4).toInt(), int(months.indexOf(match.captured(3))) + 1, match.captured(2).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

void applyModificationDate(const std::optional<QString>& lastModified, const QString& path) {
    if (!lastModified)
        return;
    const std::optional<QDateTime> date = parseHttpDate(*lastModified);
    if (!date)
        return;
    struct timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(date->toSecsSinceEpoch());
    ::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

void applyModificationDate(const std::optional<QString>& lastModified, const OpenFolder& folder, const QString& name) {
    if (!lastModified)
        return;
    if (const std::optional<QDateTime> date = parseHttpDate(*lastModified))
        folder.setModificationTime(name, *date);
}

}  // namespace quillborn::restore_files
