#pragma once

// The file-system steps of a restore. Nothing here ever replaces an existing
// item: new files are created exclusively and moves into place refuse an
// occupied target, so a file, folder or symbolic link that appeared meanwhile
// stays as it is. The restore itself works in folders opened beneath its
// destination (files/beneath_folder.h); the forms taking whole paths treat the
// path's folder as chosen by the caller and are built on the same operations.

#include "files/beneath_folder.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>
#include <system_error>

namespace quillborn::restore_files {

// The system's text for an error number.
QString errorText(int error);
QString errorText(const std::error_code& error);

// Something exists at the path, following a final symbolic link (a link whose
// destination is missing does not count).
bool existsFollowingLinks(const QString& path);
// Something exists at the path itself (a symbolic link counts, wherever it points).
bool existsAt(const QString& path);

// The folder of `localPath` + "/.qbrestore-" + a new UUID + ".partial"; the
// name alone when the path has no folder part.
QString workFilePath(const QString& localPath);

// Opens an existing work file named `name` in the folder for writing, or
// creates it exclusively with mode 644, never through a symbolic link (a link
// there fails with LinkInTheWay). Throws std::system_error.
std::shared_ptr<QFile> openWorkFileForWriting(const OpenFolder& folder, const QString& name);
// The same as a bare descriptor, which the caller closes.
int openWorkFileDescriptor(const OpenFolder& folder, const QString& name);

// The size of a regular file directly in the folder, not following a link;
// nothing for a missing item or any other kind.
std::optional<qint64> regularFileSize(const OpenFolder& folder, const QString& name);

// Creates an empty file with mode 644 that did not exist before (a symbolic
// link at the path is not followed). Throws std::system_error.
void createEmptyFileExclusively(const QString& path);

// Renames `from` to `to` only while nothing exists at `to` (not even a
// dangling symbolic link or an empty folder). Throws std::system_error.
void moveNoReplace(const QString& from, const QString& to);

// Creates the folder and any missing folders above it; an existing folder is
// fine. For folders the caller chose (links followed). Throws std::system_error.
void createDirectories(const QString& path);

// Deleting without reporting: clean-up after a failure must not hide it.
void removeFileQuietly(const QString& path);
// Removes a folder and everything in it without following symbolic links.
void removeTreeQuietly(const QString& path);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); nothing when the text is in
// another form.
std::optional<QDateTime> parseHttpDate(const QString& text);

// Gives the item directly in the folder (not a link's destination) the
// modification date of an HTTP date text; an absent or unparseable text, or a
// failure, changes nothing.
void applyModificationDate(const std::optional<QString>& lastModified, const OpenFolder& folder, const QString& name);

// The folder part of a path ("" when there is none) and its last component.
QString folderOf(const QString& path);
QString lastComponent(const QString& path);
// The number of non-empty components when split at "/".
qint64 componentCount(const QString& path);

}  // namespace quillborn::restore_files
