#pragma once

// Local folders as the command-line client sees them: the generated sample
// folder, a folder read file by file (size, modification time, SHA-256), and
// the comparison of an original folder with its restored copy.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillborn::tool {

struct LocalFile {
    QString relativePath;  // "/"-separated, below the folder read
    qint64 size = 0;
    qint64 modifiedSeconds = 0;  // whole seconds since the epoch (sub-seconds dropped)
    QByteArray sha256;
};

struct LocalTree {
    QList<LocalFile> files;  // sorted by relativePath
    QStringList folders;     // relative paths of the folders below the root, sorted
    QStringList notRegular;  // links, sockets, devices: never backed up, listed for the user
    qint64 totalBytes() const;
};

// Regular files and folders below `root`; links are listed, never followed.
// Throws ToolError when the folder or one of its files cannot be read.
LocalTree readTree(const QString& root);

// A small folder of known files: nested folders, an empty file, names with
// spaces and Swedish letters, text and binary content, whole-second
// modification times in the past; `large` adds a file of more than one
// upload chunk and more files. Throws ToolError; refuses a folder that exists.
void makeSampleFolder(const QString& root, bool large);

struct TreeComparison {
    // Missing or extra files and folders, other bytes, other modification
    // times to the second.
    QStringList problems;
    // Differences the restore makes by design: an empty file is created
    // without the server's modification time.
    QStringList notes;
};

TreeComparison compareTrees(const LocalTree& original, const LocalTree& restored);

}  // namespace quillborn::tool
