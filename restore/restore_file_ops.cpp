/*
 * Acts on the file system in two ways. Functions given an OpenFolder work on a name inside it;
 * most of those given a whole path split it with folderOf and lastComponent, open the folder part
 * through callersFolder and use the same OpenFolder operations. Creating and moving report failure
 * by throwing std::system_error, while the quiet removals swallow it. The date half reads an HTTP
 * date by fixed positions and hands the result to the folder.
 */
#include "restore/restore_file_ops.h"

#include "core/uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace quillborn::restore_files {

namespace {

std::system_error systemError(int error, const QString& path) {
    return std::system_error(error, std::generic_category(), path.toStdString());
}

// The path's bytes as the system calls take them. A pointer from constData() lives only as long as
// this array, so callers use it within the same expression.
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

// Any failure of stat counts as absent, so a path below a folder that may not be searched also
// gives false.
bool existsFollowingLinks(const QString& path) {
    struct stat info {};
    return ::stat(native(path).constData(), &info) == 0;
}

bool existsAt(const QString& path) {
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0;
}

// "a/b.txt" gives "a" and "b.txt" gives "".
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    // "/b.txt" must give "/": cutting before the slash would leave "", which stands for no folder
    // and which callersFolder opens as the current one.
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// A path ending in a slash has an empty last component.
QString lastComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Leading, doubled and final slashes add nothing: "/a//b/" counts 2.
qint64 componentCount(const QString& path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
}

// The work file lies beside its target, so the later rename stays within one folder. The new UUID
// keeps the work files of different attempts apart.
QString workFilePath(const QString& localPath) {
    const QString name = QStringLiteral(".qbrestore-") + newUuidText() + QStringLiteral(".partial");
    const QString folder = folderOf(localPath);
    if (folder.isEmpty())
        return name;
    // folderOf can return a folder that already ends in a slash, "/" for "/b" or "a/" for "a//b";
    // no second one is added then.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

int openWorkFileDescriptor(const OpenFolder& folder, const QString& name) {
    // Created exclusively first: a new work file, the usual case, then costs
    // one call and no look-up before it. Only an existing one is opened.
    try {
        return folder.createFile(name, kFileMode);
    } catch (const std::system_error& error) {
        // Only an occupied name leads on to opening the existing file. Other errors, such as a
        // full disk or a missing permission, go to the caller unchanged.
        if (error.code().value() != EEXIST)
            throw;
    }
    return folder.openFileForWriting(name);
}

std::shared_ptr<QFile> openWorkFileForWriting(const OpenFolder& folder, const QString& name) {
    const int fd = openWorkFileDescriptor(folder, name);
    auto file = std::make_shared<QFile>();
    // Once opened, the QFile owns the descriptor and closes it; when open fails it is still ours
    // and is closed here. Unbuffered writes go straight to the system, so no bytes wait in the
    // QFile.
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        // A failed QFile::open hands over no error number, so EIO is given in its place.
        throw systemError(EIO, folder.pathOf(name));
    }
    return file;
}

// An empty file gives 0, which callers must keep apart from nothing.
std::optional<qint64> regularFileSize(const OpenFolder& folder, const QString& name) {
    const std::optional<struct stat> info = folder.statusOf(name);
    if (!info || !S_ISREG(info->st_mode))
        return std::nullopt;
    return qint64(info->st_size);
}

namespace {

// The folder part of a path the caller chose, opened (links in it followed).
OpenFolder callersFolder(const QString& path) {
    // A bare name has no folder part and is looked up in the current folder.
    const QString folder = folderOf(path);
    return BeneathRoot::open(folder.isEmpty() ? QStringLiteral(".") : folder).folder();
}

}  // namespace

// createFile returns an open descriptor, but only the file's existence is wanted, so it is closed
// at once.
void createEmptyFileExclusively(const QString& path) {
    ::close(callersFolder(path).createFile(lastComponent(path), kFileMode));
}

// The target is not looked up first: something could appear between such a check and the move, so
// the refusal is left to the rename itself.
void moveNoReplace(const QString& from, const QString& to) {
    callersFolder(from).renameNoReplace(lastComponent(from), callersFolder(to), lastComponent(to));
}

void createDirectories(const QString& path) {
    std::error_code error;
    // An existing folder makes this return false without setting an error, so the error is tested
    // and not the result.
    std::filesystem::create_directories(fsPath(path), error);
    if (error)
        throw std::system_error(error, path.toStdString());
}

// unlink takes away a symbolic link itself, not its destination, and does not remove a folder.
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

namespace {

// The value of the ASCII digits at [from, from + count), or -1.
int digitsAt(QStringView text, qsizetype from, qsizetype count) {
    // The caller has checked that the range lies within the text. At most four digits are asked
    // for, so the value cannot overflow.
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The index of the three letters at `from` in `names`, or -1.
template <std::size_t N>
int nameAt(QStringView text, qsizetype from, const std::array<QLatin1String, N>& names) {
    // The comparison minds case: "Mar" is found among the months at index 2, "mar" is not.
    const QStringView three = text.sliced(from, 3);
    for (int i = 0; i < int(N); ++i) {
        if (three == names[i])
            return i;
    }
    return -1;
}

}  // namespace

// The weekday starts at 0, the day at 5, the month at 8, the year at 12, the time at 17, 20 and
// 23, and the zone at 26.
std::optional<QDateTime> parseHttpDate(const QString& text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT", read by position: every restored file
    // asks, and a regular expression cost more than the rest of its date.
    static constexpr std::array<QLatin1String, 7> days{QLatin1String("Mon"), QLatin1String("Tue"), QLatin1String("Wed"),
                                                       QLatin1String("Thu"), QLatin1String("Fri"), QLatin1String("Sat"),
                                                       QLatin1String("Sun")};
    static constexpr std::array<QLatin1String, 12> months{
        QLatin1String("Jan"), QLatin1String("Feb"), QLatin1String("Mar"), QLatin1String("Apr"),
        QLatin1String("May"), QLatin1String("Jun"), QLatin1String("Jul"), QLatin1String("Aug"),
        QLatin1String("Sep"), QLatin1String("Oct"), QLatin1String("Nov"), QLatin1String("Dec")};
    constexpr qsizetype kLength = 29;
    QStringView form(text);
    // A final line break is let through, as a `$` at the end of a pattern does.
    if (form.size() == kLength + 1 && form.back() == u'\n')
        form.chop(1);
    // This must come before the reads below, which index fixed positions up to 28 without checking
    // the length again.
    if (form.size() != kLength)
        return std::nullopt;
    const auto at = [form](qsizetype i, char16_t c) { return form[i].unicode() == c; };
    if (!at(3, u',') || !at(4, u' ') || !at(7, u' ') || !at(11, u' ') || !at(16, u' ') || !at(19, u':') || !at(22, u':')
        || !at(25, u' '))
        return std::nullopt;
    const QStringView zone = form.sliced(26);
    if (zone != QLatin1String("GMT") && zone != QLatin1String("UTC"))
        return std::nullopt;
    // The weekday has to be one of the seven names but is not compared with the date.
    if (nameAt(form, 0, days) < 0)
        return std::nullopt;
    const int month = nameAt(form, 8, months);
    const int day = digitsAt(form, 5, 2), year = digitsAt(form, 12, 4);
    const int hour = digitsAt(form, 17, 2), minute = digitsAt(form, 20, 2), second = digitsAt(form, 23, 2);
    if (month < 0 || day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    // nameAt counts from 0 and QDate from 1, so "Nov" is found at 10 and becomes month 11.
    const QDate date(year, month + 1, day);
    const QTime time(hour, minute, second);
    // Digits in the right places can still name no real moment: 31 Feb, 24:00:00 and a leap
    // second's :60 are refused here.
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
