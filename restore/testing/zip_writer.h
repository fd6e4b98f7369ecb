#pragma once

// Writes small zip archives exactly as described, hostile ones included
// (names with "..", absolute names, symbolic links followed by entries under
// them), which the zip tool refuses to make.

#include <QByteArray>
#include <QList>
#include <QString>

namespace quillborn::testing {

struct ZipMember {
    enum class Kind { file, folder, symlink };
    QString name;        // stored as given; a folder's name ends in "/"
    QByteArray content;  // a link's target for a symbolic link
    Kind kind = Kind::file;
};

// Stored (uncompressed) members with Unix modes.
QByteArray zipArchive(const QList<ZipMember>& members);

}  // namespace quillborn::testing
