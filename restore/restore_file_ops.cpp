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

int openWorkFileDescriptor(const OpenFolder& folder, const QString& name) {
    // Created exclusively first: a new work file, the usual case, then costs
    // one call and no look-up before it. Only an existing one is opened.
    try {
        return folder.createFile(name, kFileMode);
    } catch (const std::system_error& error) {
        if (error.code().value() != EEXIST)
            throw;
    }
    return folder.openFileForWriting(name);
}

std::shared_ptr<QFile> openWorkFileForWriting(const OpenFolder& folder, const QString& name) {
    const int fd = openWorkFileDescriptor(folder, name);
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

namespace {

// The folder part of a path the caller chose, opened (links in it followed).
OpenFolder callersFolder(const QString& path) {
    const QString folder = folderOf(path);
    return BeneathRoot::open(folder.isEmpty() ? QStringLiteral(".") : folder).folder();
}

}  // namespace

void createEmptyFileExclusively(const QString& path) {
    ::close(callersFolder(path).createFile(lastComponent(path), kFileMode));
}

void moveNoReplace(const QString& from, const QString& to) {
    callersFolder(from).renameNoReplace(lastComponent(from), callersFolder(to), lastComponent(to));
}

void createDirectories(const QString& path) {
    std::error_code error;
    std::filesystem::create_directories(fsPath(path), error);
    if (error)
        throw std::system_error(error, path.toStdString());
}

void removeFileQuietly(const QString& path) {
    ::unlink(native(path).constData());
}

void removeTreeQuietly(const QString& path) {
    try {
        callersFolder(path).removeTreeQuietly(lastComponent(path));
    } catch (const std::system_error&) {
        // No folder, nothing to remove.
    }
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

void applyModificationDate(const std::optional<QString>& lastModified, const OpenFolder& folder, const QString& name) {
    if (!lastModified)
        return;
    if (const std::optional<QDateTime> date = parseHttpDate(*lastModified))
        folder.setModificationTime(name, *date);
}

}  // namespace quillborn::restore_files
