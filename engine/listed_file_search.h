#pragma once

// Whether a server file list's reply names one file, read in place: decoding
// a large backup's whole listing to look for one name held several times the
// reply's bytes at a run's end.

#include <QByteArray>
#include <QString>
#include <optional>

namespace quillborn {

// A file of "Files" whose "N" is `name` and whose "D" is `parentId` (exact
// text; a repeated key counts with its later value). Nothing when the reply is
// no file list: malformed JSON, "Dirs" or "Files" missing or not an array,
// a file that is no object or has no text name or parent.
std::optional<bool> listingHoldsFile(const QByteArray& reply, const QString& name, const QString& parentId);

}  // namespace quillborn
