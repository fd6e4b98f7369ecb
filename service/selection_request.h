#pragma once

// Checks a selection the application asks to add before anything is stored:
// the local path and the bookmark blob come from outside the service.

#include <QByteArray>
#include <QString>
#include <optional>

namespace quillborn {

// Why the request cannot be taken, or nothing when it can: the path must be
// a clean absolute path, and a bookmark must be a readable bookmark of that
// very path.
std::optional<QString> invalidSelectionRequest(const QString& localPath, const std::optional<QByteArray>& bookmarkData);

}  // namespace quillborn
