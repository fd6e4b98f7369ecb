/*
 * Opens, creates, renames and removes items below a root folder without following links when it
 * opens or changes them. A BeneathRoot turns an absolute path into a relative one and opens its
 * folder, with one openat2 call where the kernel has it and otherwise component by component. The
 * resulting OpenFolder holds a descriptor, and its methods take one plain name relative to it, so
 * a parent renamed or swapped for a link later does not redirect them. Opening, creating, renaming
 * and listing throw std::system_error; the quiet removals and the status queries do not report a
 * reason.
 */
#include "files/beneath_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace quillborn {

namespace {

// Set once the kernel answered that it has no openat2, or by tests.
std::atomic<bool> componentWalkOnly{false};

QByteArray native(const QString& text) {
    return QFile::encodeName(text);
}

// A folder that ends in "/" gets no second one: "/" and "a" give "/a". An empty folder gives the
// bare name.
QString joinedPath(const QString& folder, const QString& name) {
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

[[noreturn]] void throwErrno(int error, const QString& path) {
    throw std::system_error(error, std::generic_category(), path.toStdString());
}

// The rule behind each call on a name. ".." would climb out of the folder, and a "/" would add
// components that O_NOFOLLOW does not guard, since that flag covers only the last one.
bool usableComponent(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/'));
}

void requireName(const QString& name, const QString& folder) {
    if (!usableComponent(name))
        throwErrno(EINVAL, joinedPath(folder, name));
}

// A signal can interrupt an open before it finishes, so EINTR means try again. The mode matters
// only when the flags include O_CREAT.
int retryingOpenAt(int folder, const char* name, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::openat(folder, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void closeQuietly(int fd) {
    if (fd >= 0)
        ::close(fd);
}

}  // namespace

// The base class reads path before path_ takes it over; bases are initialised first, so the move
// comes last.
LinkInTheWay::LinkInTheWay(QString path)
    : std::system_error(ELOOP, std::generic_category(), path.toStdString()), path_(std::move(path)) {}

QString LinkInTheWay::description() const {
    return QStringLiteral("%1 is a symbolic link; it is not followed").arg(path_);
}

// A link is described with its path. Other errors give only the system's text for the code, so a
// caller that needs the path must add it.
QString beneathErrorText(const std::system_error& error) {
    if (const auto* link = dynamic_cast<const LinkInTheWay*>(&error))
        return link->description();
    return QString::fromStdString(error.code().message());
}

// Copies of an OpenFolder share one descriptor through the shared_ptr, and the last copy to go
// closes it. Nobody else may close the number that descriptor() returns.
OpenFolder::OpenFolder(int descriptor, QString path)
    : descriptor_(std::shared_ptr<const int>(new int(descriptor),
                                             [](const int* fd) {
                                                 closeQuietly(*fd);
                                                 delete fd;
                                             })),
      path_(std::move(path)) {}

int OpenFolder::descriptor() const {
    return descriptor_ ? *descriptor_ : -1;
}

QString OpenFolder::pathOf(const QString& name) const {
    return joinedPath(path_, name);
}

// For code that accepts only a path: descriptor 7 and "a.txt" give "/proc/self/fd/7/a.txt". It
// holds only in this process and while the descriptor stays open, and the kernel may still follow
// a link at the last name.
QString OpenFolder::pathThroughDescriptor(const QString& name) const {
    return QStringLiteral("/proc/self/fd/%1/%2").arg(descriptor()).arg(name);
}

// Describes a link itself, not its target. An unusable name and any failure both give nullopt, so
// that answer alone does not prove the item is absent.
std::optional<struct stat> OpenFolder::statusOf(const QString& name) const {
    struct stat info {};
    if (!usableComponent(name) || ::fstatat(descriptor(), native(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return info;
}

// The zero flags make this follow a link, even one that leads out of the folder, so a dangling
// link answers false where statusOf finds the link.
bool OpenFolder::holdsFollowingLink(const QString& name) const {
    struct stat info {};
    return usableComponent(name) && ::fstatat(descriptor(), native(name).constData(), &info, 0) == 0;
}

// O_EXCL makes an existing name fail with EEXIST, a link included, so nothing present is opened or
// cut short. The caller owns the returned descriptor and must close it.
int OpenFolder::createFile(const QString& name, mode_t mode) const {
    requireName(name, path_);
    const int fd = retryingOpenAt(descriptor(), native(name).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throwErrno(errno, pathOf(name));
    return fd;
}

int OpenFolder::openExistingFile(const QString& name, int access) const {
    requireName(name, path_);
    const int fd = retryingOpenAt(descriptor(), native(name).constData(), access | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP means that the last component is a link; it gets its own
        // exception type so that callers can tell it apart.
        if (errno == ELOOP)
            throw LinkInTheWay(pathOf(name));
        throwErrno(errno, pathOf(name));
    }
    return fd;
}

int OpenFolder::openFileForWriting(const QString& name) const {
    return openExistingFile(name, O_WRONLY);
}

int OpenFolder::openFileForReading(const QString& name) const {
    return openExistingFile(name, O_RDONLY);
}

OpenFolder OpenFolder::openFolder(const QString& name) const {
    requireName(name, path_);
    const QByteArray leaf = native(name);
    // An O_PATH descriptor serves as the base of further calls but cannot be read, which is why
    // entries() opens the folder once more.
    const int fd = retryingOpenAt(descriptor(), leaf.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Kept because fstatat below may overwrite errno. O_DIRECTORY can report a link as
        // ENOTDIR, just like a plain file, so the item's own status decides which of the two it
        // was.
        const int error = errno;
        struct stat info {};
        if ((error == ENOTDIR || error == ELOOP)
            && ::fstatat(descriptor(), leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            throw LinkInTheWay(pathOf(name));
        throwErrno(error, pathOf(name));
    }
    return OpenFolder(fd, pathOf(name));
}

// An existing name fails with EEXIST, unlike in createFolders. The new folder is opened through
// openFolder, so a link put in its place meanwhile is refused.
OpenFolder OpenFolder::createFolder(const QString& name, mode_t mode) const {
    requireName(name, path_);
    if (::mkdirat(descriptor(), native(name).constData(), mode) != 0)
        throwErrno(errno, pathOf(name));
    return openFolder(name);
}

void OpenFolder::renameNoReplace(const QString& from, const OpenFolder& toFolder, const QString& to) const {
    requireName(from, path_);
    requireName(to, toFolder.path());
    // The kernel checks and renames in one step, so a target that appears at the last moment gives
    // EEXIST rather than being lost. The error carries the target's path.
    if (::renameat2(descriptor(), native(from).constData(), toFolder.descriptor(), native(to).constData(),
                    RENAME_NOREPLACE)
        != 0)
        throwErrno(errno, toFolder.pathOf(to));
}

void OpenFolder::renameReplacing(const QString& from, const OpenFolder& toFolder, const QString& to) const {
    requireName(from, path_);
    requireName(to, toFolder.path());
    // A file at the target is replaced in one step, without a moment when the name is missing; a
    // link there is replaced itself, not what it points to.
    if (::renameat(descriptor(), native(from).constData(), toFolder.descriptor(), native(to).constData()) != 0)
        throwErrno(errno, toFolder.pathOf(to));
}

void OpenFolder::removeFileQuietly(const QString& name) const {
    if (usableComponent(name))
        ::unlinkat(descriptor(), native(name).constData(), 0);
}

// Works depth first, since a folder can be removed only once empty. The type comes from statusOf,
// so a link is unlinked and its target left alone; a folder swapped for a link after that check is
// refused by openFolder.
void OpenFolder::removeTreeQuietly(const QString& name) const {
    const std::optional<struct stat> info = statusOf(name);
    if (!info)
        return;
    if (!S_ISDIR(info->st_mode)) {
        ::unlinkat(descriptor(), native(name).constData(), 0);
        return;
    }
    try {
        const OpenFolder inside = openFolder(name);
        for (const QString& entry : inside.entries())
            inside.removeTreeQuietly(entry);
    } catch (const std::system_error&) {
        // What could not be emptied stays; so does the folder below.
    }
    ::unlinkat(descriptor(), native(name).constData(), AT_REMOVEDIR);
}

namespace {

// The times argument of utimensat / futimens: the access time left alone.
bool modificationTimes(const QDateTime& time, struct timespec (&times)[2]) {
    if (!time.isValid())
        return false;
    const qint64 ms = time.toMSecsSinceEpoch();
    times[0] = {};
    times[0].tv_nsec = UTIME_OMIT;
    // Division rounds toward zero, so times before 1970 leave a negative remainder that the kernel
    // rejects. For -1500 ms this gives -1 s and -500,000,000 ns, which the borrow below turns into
    // -2 s and 500,000,000 ns, the same moment.
    times[1].tv_sec = time_t(ms / 1000);
    times[1].tv_nsec = long((ms % 1000) * 1'000'000);
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1'000'000'000;
    }
    return true;
}

}  // namespace

// Sets the time of a link itself, not of its target. False covers an unusable name, an invalid
// time and a failed call alike.
bool OpenFolder::setModificationTime(const QString& name, const QDateTime& time) const {
    struct timespec times[2]{};
    if (!usableComponent(name) || !modificationTimes(time, times))
        return false;
    return ::utimensat(descriptor(), native(name).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool setModificationTimeOfOpenFile(int fd, const QDateTime& time) {
    struct timespec times[2]{};
    return modificationTimes(time, times) && ::futimens(fd, times) == 0;
}

std::optional<QString> OpenFolder::linkTarget(const QString& name) const {
    if (!usableComponent(name))
        return std::nullopt;
    QByteArray buffer(4096, Qt::Uninitialized);
    // readlinkat adds no terminating NUL and cuts a long target silently. A result that fills all
    // 4096 bytes may be cut, so it counts as unreadable; a shorter one is trimmed to its length.
    const ssize_t length = ::readlinkat(descriptor(), native(name).constData(), buffer.data(), buffer.size());
    if (length < 0 || length >= buffer.size())
        return std::nullopt;
    buffer.truncate(length);
    return QFile::decodeName(buffer);
}

QStringList OpenFolder::entries() const {
    // Opening "." gives a readable descriptor for the same folder even if its path has changed
    // since. It also has its own read position, so listings do not disturb each other.
    const int fd = retryingOpenAt(descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throwErrno(errno, path_);
    // On success the stream owns fd and closedir closes it; only on failure must it be closed
    // here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        throwErrno(error, path_);
    }
    QStringList names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because the work in the loop may set it.
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
        errno = 0;
    }
    // Read before closedir, which may change errno. A listing that broke off throws instead of
    // passing for a complete one.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        throwErrno(readError, path_);
    return names;
}

// The limits are asked once, for the file system of the root. When pathconf gives no positive
// answer, the members keep their initial values.
BeneathRoot::BeneathRoot(OpenFolder root) : root_(std::move(root)) {
    const QByteArray path = native(root_.path());
    errno = 0;
    if (const long name = ::pathconf(path.constData(), _PC_NAME_MAX); name > 0)
        nameMax_ = name;
    if (const long whole = ::pathconf(path.constData(), _PC_PATH_MAX); whole > 0)
        pathMax_ = whole;
}

BeneathRoot BeneathRoot::open(const QString& rootPath) {
    // No O_NOFOLLOW here: links in the root's own path are followed, and the rule against links
    // starts beneath it.
    const int fd = retryingOpenAt(AT_FDCWD, native(rootPath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throwErrno(errno, rootPath);
    return BeneathRoot(OpenFolder(fd, rootPath));
}

// Applies to the whole process, not to one root. Turning it off also forgets that the kernel
// lacked openat2, which the next openFolder then finds out again.
void BeneathRoot::useComponentWalkForTesting(bool on) {
    componentWalkOnly = on;
}

// Works on text alone, without touching the disk. For root "/r/" and path "/r//a" the prefix ends
// at 3, the extra slash is skipped and the result is "a". The root itself, a sibling such as
// "/r2/a", and paths with "..", "." or an empty component give nullopt.
std::optional<QString> BeneathRoot::relativeOf(const QString& path) const {
    const QString& root = root_.path();
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return std::nullopt;
    // A root given with a trailing "/" is joined to its items with another.
    qsizetype start = prefix.size();
    while (start < path.size() && path[start] == QLatin1Char('/'))
        ++start;
    if (start == path.size())
        return std::nullopt;
    const QString relative = path.mid(start);
    for (const QString& component : relative.split(QLatin1Char('/'))) {
        if (!usableComponent(component))
            return std::nullopt;
    }
    return relative;
}

OpenFolder BeneathRoot::walk(const QStringList& components, bool create) const {
    OpenFolder folder = root_;
    for (const QString& component : components) {
        if (create && !folder.holds(component)) {
            if (::mkdirat(folder.descriptor(), native(component).constData(), 0777) != 0 && errno != EEXIST)
                throwErrno(errno, folder.pathOf(component));
        }
        // Each step starts from the descriptor of the step before and refuses a link, so the
        // exception carries the path of the very component that is one.
        folder = folder.openFolder(component);
    }
    return folder;
}

OpenFolder BeneathRoot::openFolder(const QString& relative) const {
    if (relative.isEmpty())
        return root_;
    const QStringList components = relative.split(QLatin1Char('/'));
    // Checked before the kernel sees the path, as RESOLVE_BENEATH would accept a ".." that stays
    // below the root.
    for (const QString& component : components)
        requireName(component, root_.path());
    if (!componentWalkOnly) {
        struct open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        const QByteArray name = native(relative);
        long fd = -1;
        do {
            fd = ::syscall(SYS_openat2, root_.descriptor(), name.constData(), &how, sizeof how);
        } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
        if (fd >= 0)
            return OpenFolder(int(fd), root_.pathOf(relative));
        const int error = errno;
        // Without openat2 in the kernel, the flag spares later calls the attempt. The errors in
        // the next condition also go on to the walk, while others, such as ENOENT for a missing
        // folder, are thrown at once; createFolders relies on that ENOENT.
        if (error == ENOSYS)
            componentWalkOnly = true;
        else if (error != ELOOP && error != EXDEV && error != ENOTDIR && error != E2BIG && error != EINVAL)
            throwErrno(error, root_.pathOf(relative));
        // A link (or a non-folder) somewhere on the way: the walk names it.
    }
    return walk(components, false);
}

OpenFolder BeneathRoot::createFolders(const QString& relative) const {
    if (relative.isEmpty())
        return root_;
    try {
        return openFolder(relative);
    } catch (const LinkInTheWay&) {
        throw;
    } catch (const std::system_error& error) {
        // Only a missing folder is a reason to create one. Other errors, such as a file in the way
        // or denied access, go to the caller.
        if (error.code().value() != ENOENT)
            throw;
    }
    // The usual case is a folder whose parent exists already (folders are
    // made shallowest first): open the parent, make the one folder.
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    // Recurses upward until a folder opens. For "a/b/c" with only "a" present, it opens "a", makes
    // and opens "b", then makes "c". The recursion ends at the latest at a single name, whose
    // parent is root_.
    const OpenFolder parent = slash < 0 ? root_ : createFolders(relative.left(slash));
    const QString leaf = slash < 0 ? relative : relative.mid(slash + 1);
    // Someone else may have made the folder since the failed open, so EEXIST is accepted; the open
    // below still refuses a link or a file of that name.
    if (::mkdirat(parent.descriptor(), native(leaf).constData(), 0777) != 0 && errno != EEXIST)
        throwErrno(errno, parent.pathOf(leaf));
    return parent.openFolder(leaf);
}

std::optional<QString> BeneathRoot::limitProblem(const QString& path) const {
    // A restore asks this twice per file: the names are measured in the one
    // encoding of the whole path ('/' is one byte there and never part of
    // another character's), not encoded one by one.
    const QByteArray encoded = native(path);
    // Limits are in bytes, not characters. With a pathMax_ of 4096, a path of 4095 bytes passes
    // and one of 4096 does not.
    const qint64 bytes = encoded.size();
    // The limit counts the terminating NUL.
    if (bytes >= pathMax_)
        return QStringLiteral("the path is %1 bytes long; this system allows at most %2").arg(bytes).arg(pathMax_ - 1);
    qsizetype start = 0;
    while (start < encoded.size()) {
        // Cuts the path at each slash: "/ab/c" gives lengths 0, 2 and 1. The empty piece before a
        // leading slash passes, and a last name without a slash after it ends at the path's end.
        qsizetype end = encoded.indexOf('/', start);
        if (end < 0)
            end = encoded.size();
        const qint64 length = end - start;
        if (length > nameMax_)
            return QStringLiteral("the name \"%1\" is %2 bytes long; the file system allows at most %3")
                .arg(QFile::decodeName(encoded.sliced(start, length)))
                .arg(length)
                .arg(nameMax_);
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace quillborn
