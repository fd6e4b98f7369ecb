#pragma once

// Writing below a folder the user chose without ever following a symbolic
// link below it. What a restore writes comes from the server, and the folder
// may already hold links (left by an earlier restore, or put there by anyone);
// a link met where a folder is expected would carry the writes anywhere the
// user can write. So:
//
//   BeneathRoot::open(root)           the root itself may be a link: the user chose it
//   root.createFolders("a/b")         every step opened without following links;
//   root.openFolder("a/b")              a link on the way throws LinkInTheWay
//   OpenFolder: createFile, rename, remove, stat, ... by one name, in that folder,
//               never following a final link
//
// Paths below the root are resolved in one call with openat2(RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS) where the kernel has it, else component by component
// with openat(O_NOFOLLOW | O_DIRECTORY). Relative paths are checked by their
// text first: no empty, "." or ".." component.
//
// Blocking file-system calls, cheap on a local disk: callers on the main
// thread make a handful per restored file, as they did with plain paths.

#include <sys/stat.h>
#include <sys/types.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <system_error>

namespace quillborn {

// A symbolic link stood where a folder below the root was expected, or where
// an item was to be written. The code is ELOOP; `path` names the link.
class LinkInTheWay : public std::system_error {
public:
    explicit LinkInTheWay(QString path);
    const QString& path() const { return path_; }
    // "<path> is a symbolic link; it is not followed"
    QString description() const;

private:
    QString path_;
};

// The text for a failure of these operations: LinkInTheWay's own, else the
// system's text for the error number (for example "No space left on device").
QString beneathErrorText(const std::system_error& error);

// An open folder (an O_PATH descriptor, shared by copies, closed with the last
// one). Every operation names one item directly in it: `name` holds no "/".
// Throwing operations throw std::system_error carrying errno and the item's path.
class OpenFolder {
public:
    OpenFolder() = default;
    OpenFolder(int descriptor, QString path);

    bool isOpen() const { return descriptor_ != nullptr; }
    int descriptor() const;
    // The folder's path as it was reached, for messages and resume rows.
    const QString& path() const { return path_; }
    QString pathOf(const QString& name) const;
    // A path that the kernel resolves through this open folder, never through
    // the names above it ("/proc/self/fd/<n>/<name>"): for code that takes a
    // path, such as a downloader. Valid while this folder stays open.
    QString pathThroughDescriptor(const QString& name) const;

    // The item's own status; nothing when it is missing or unreadable.
    std::optional<struct stat> statusOf(const QString& name) const;
    // Something is there: a file, a folder, a link (wherever it points).
    bool holds(const QString& name) const { return statusOf(name).has_value(); }
    // Something is there once a final link is followed (a dangling link does
    // not count). Reads only: nothing is written through the link.
    bool holdsFollowingLink(const QString& name) const;

    // A new regular file (O_CREAT | O_EXCL | O_NOFOLLOW): the descriptor,
    // open for writing. The caller closes it.
    int createFile(const QString& name, mode_t mode) const;
    // An existing regular file opened for writing, or for reading, without
    // following a link (ELOOP when it is one).
    int openFileForWriting(const QString& name) const;
    int openFileForReading(const QString& name) const;
    // The sub-folder, not followed when it is a link (LinkInTheWay).
    OpenFolder openFolder(const QString& name) const;
    // A new folder (EEXIST when anything is there), opened.
    OpenFolder createFolder(const QString& name, mode_t mode) const;

    // Renames within or across folders of one file system. NoReplace refuses
    // an occupied target (even a dangling link or an empty folder);
    // Replacing swaps a file at the target atomically.
    void renameNoReplace(const QString& from, const OpenFolder& toFolder, const QString& to) const;
    void renameReplacing(const QString& from, const OpenFolder& toFolder, const QString& to) const;

    // Clean-up that must not hide the failure it follows: errors are ignored.
    void removeFileQuietly(const QString& name) const;
    // A folder and everything in it; links inside are removed, never followed.
    void removeTreeQuietly(const QString& name) const;

    // Gives the item itself (not a link's destination) that modification time.
    // False when it failed.
    bool setModificationTime(const QString& name, const QDateTime& time) const;
    // A symbolic link's content; nothing for any other item.
    std::optional<QString> linkTarget(const QString& name) const;
    // The names in the folder, except "." and "..". Throws std::system_error.
    QStringList entries() const;

private:
    int openExistingFile(const QString& name, int access) const;

    std::shared_ptr<const int> descriptor_;
    QString path_;
};

// OpenFolder::setModificationTime for a file already open (no look-up by
// name). False when it failed.
bool setModificationTimeOfOpenFile(int fd, const QDateTime& time);

class BeneathRoot {
public:
    // Opens the root folder, following links in its own path. Throws
    // std::system_error (ENOTDIR when it is no folder).
    static BeneathRoot open(const QString& rootPath);

    const QString& path() const { return root_.path(); }
    const OpenFolder& folder() const { return root_; }

    // The relative path of a path below the root by its text ("a/b" for
    // root + "/a/b"), nothing for the root itself, a path elsewhere, or one
    // with an empty, "." or ".." component.
    std::optional<QString> relativeOf(const QString& path) const;

    // The folder at `relative` ("" is the root), reached without following a
    // link: LinkInTheWay names the first link met; other failures throw
    // std::system_error (ENOENT, ENOTDIR, EACCES, ...).
    OpenFolder openFolder(const QString& relative) const;
    // The same, creating each missing folder on the way (mode 0777 before the
    // umask). An existing folder is fine.
    OpenFolder createFolders(const QString& relative) const;

    // Why a path to be created below this root cannot be used on its file
    // system: a name longer than the file system allows, or a path longer than
    // the system's path limit (both in bytes). Nothing when it fits.
    std::optional<QString> limitProblem(const QString& path) const;
    qint64 nameLimit() const { return nameMax_; }
    qint64 pathLimit() const { return pathMax_; }

    // Tests run the component walk where the kernel has openat2.
    static void useComponentWalkForTesting(bool on);

private:
    explicit BeneathRoot(OpenFolder root);
    OpenFolder walk(const QStringList& components, bool create) const;

    OpenFolder root_;
    qint64 nameMax_ = 255;
    qint64 pathMax_ = 4096;
};

}  // namespace quillborn
