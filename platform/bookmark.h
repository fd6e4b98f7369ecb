#pragma once

// Selection bookmarks: what the application hands the service for a folder
// the user picked outside the home folder, so that the service can later tell
// whether the folder at that path is still the one the user picked. A
// bookmark records the path, the file system it was on (UUID, or device
// number when the file system has no UUID) and the folder's inode.
//
// The blob travels from the application through the state database, so it
// is outside input: every length is checked, nothing is read past the end,
// and a blob that is not exactly one well-formed bookmark is refused.
//
//   "QBBM"  version(1)  kind(1: uuid, 2: device)
//   u16 path length, UTF-8 path (a clean absolute path)
//   uuid: u8 length, UUID text   |   device: u64 st_dev
//   u64 inode                                      (integers big-endian)

#include "core/case_error.h"
#include "platform/filesystem_locator.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <exception>
#include <memory>
#include <string>

namespace quillborn::platform {

enum class BookmarkErrorCase {
    malformed,         // not a bookmark this program can read
    notFound,          // the folder is not there, and its file system is
    volumeNotMounted,  // no mounted file system is the bookmark's
    otherVolume,       // the path is on a different file system now
};

class BookmarkError : public CaseError<BookmarkError, BookmarkErrorCase> {
public:
    static BookmarkError malformed(QString detail);
    static BookmarkError notFound(QString path);
    static BookmarkError volumeNotMounted(QString path);
    static BookmarkError otherVolume(QString path);

    // The folder's path (the detail, for malformed). The description leaves
    // the path out, so that it can be logged as public.
    const QString& detail() const { return detail_; }
    QString description() const;

private:
    BookmarkError(Case errorCase, QString detail);
    QString detail_;
};

struct Bookmark {
    static constexpr quint8 currentVersion = 1;
    // Longer paths are refused; PATH_MAX on Linux.
    static constexpr qsizetype maxPathBytes = 4096;
    static constexpr qsizetype maxUuidBytes = 64;

    QString path;
    FileSystemId fileSystem;
    ino_t inode = 0;

    QByteArray encoded() const;
    // Throws BookmarkError::malformed.
    static Bookmark decode(const QByteArray& blob);

    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

// A path the service may take from the application: absolute, already
// clean (no "." or ".." parts, no doubled or trailing slash), no NUL.
bool isCleanAbsolutePath(const QString& path);

// Creates and resolves bookmarks, and keeps count of the folders opened
// through them. create() and resolve() read only the file system and may run
// on any thread (the indexer resolves on its walk's worker); the access
// counts belong to the main thread.
class Bookmarks {
public:
    struct Resolved {
        QString path;
        // The folder was replaced on its file system (another inode), or its
        // device-only file system came back under another device number:
        // usable, but the bookmark should be made again.
        bool stale = false;
    };

    explicit Bookmarks(std::shared_ptr<const FileSystemLocator> locator);

    // A bookmark of an existing folder. Throws malformed for a path that is
    // not clean and absolute, notFound when there is nothing there.
    QByteArray create(const QString& path) const;

    // The bookmarked folder, when the path still lies on the bookmark's file
    // system. Throws volumeNotMounted when no mounted file system is the
    // bookmark's, otherVolume when the path (or, when it is missing, its
    // nearest existing parent) lies on another one, notFound when the folder
    // is missing from its own file system, malformed for a bad blob.
    Resolved resolve(const QByteArray& blob) const;

    // Opens a resolved folder for the length of a run: true when the folder
    // is there. Every successful start needs one stop.
    bool startAccessing(const QString& path);
    void stopAccessing(const QString& path);
    int accessCount(const QString& path) const { return accessCounts_.value(path); }

private:
    bool isMounted(const FileSystemId& id) const;

    std::shared_ptr<const FileSystemLocator> locator_;
    QHash<QString, int> accessCounts_;
};

}  // namespace quillborn::platform
