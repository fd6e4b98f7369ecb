#pragma once

// Where the Photos backup keeps its bytes on the server, and the date
// comparison the Photos store and the upload ledger share.

#include <QDateTime>
#include <QString>
#include <optional>

namespace quillborn {

struct PhotosStorage {
    // The reserved top-level server folder, directly under the computer's
    // folder, that holds the Photos data. No folder selection may use it as
    // its server root name.
    static QString flatFolderName() { return QStringLiteral(".quillborn-photos"); }
    // The folder's path relative to the client root; a resource stored in it
    // has this path + "/" + its server file name.
    static QString flatFolderServerPath() { return QStringLiteral("/.quillborn-photos"); }
    // The user setting that remembers the reserved folder's server id.
    static QString folderIdSettingKey(const QString& clientId) { return QStringLiteral("photosFolderId.") + clientId; }

    // Whether a server path (relative to the client root, starting with "/")
    // belongs to the Photos backup: the reserved folder, anything below it,
    // and a manifest file directly in the client root. Case-sensitive.
    static bool isReservedServerPath(const QString& serverPath);
};

// True when both dates are absent, false when exactly one is, and otherwise
// whether their seconds since 1970 (each rounded toward negative infinity)
// are equal: times that differ only within one second match.
bool sameWholeSecond(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b);

}  // namespace quillborn
