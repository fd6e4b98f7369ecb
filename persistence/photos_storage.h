#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quillborn {

struct PhotosStorage {
    // The reserved top-level server folder, directly under the computer's
    // folder, that holds the Photos data. No folder selection may use it as
    // its server root name.
    static QString flatFolderName() { return QStringLiteral(".quillborn-photos"); }
};

// True when both dates are absent, false when exactly one is, and otherwise
// whether their seconds since 1970 (each rounded toward negative infinity)
// are equal: times that differ only within one second match.
bool sameWholeSecond(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b);

}  // namespace quillborn
