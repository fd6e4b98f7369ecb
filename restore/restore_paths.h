#pragma once

// From the server's listing to local paths. Each item's local path is its
// chain of server names below the client's root folder, every name turned back
// into the local name it had before the backup made it server-safe (through
// the client's recorded path translations), made safe as a single path
// component, and joined under the destination. A path that would leave the
// destination, a broken parent chain and a parent cycle all give nothing.

#include "api/file_list.h"
#include "core/log.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace quillborn {

struct PathTranslation;

struct ReverseTranslationCandidate {
    QString translatedPath;  // as stored, e.g. "/Docs/a_b.txt"
    QString originalLeaf;    // the original path's last component, e.g. "a:b.txt"
    friend bool operator==(const ReverseTranslationCandidate&, const ReverseTranslationCandidate&) = default;
};

// Translated leaf -> candidates, in the order of the stored translations.
using ReverseTranslationIndex = QHash<QString, QList<ReverseTranslationCandidate>>;

ReverseTranslationIndex reverseTranslationIndex(const QList<PathTranslation>& translations);

// The original leaf of the single candidate whose translated path ends with
// `chain` (the server path walked so far); the server leaf otherwise.
QString reverseTranslateLeaf(const QString& serverLeaf, const QString& chain, const ReverseTranslationIndex& index,
                             const log::Logger& logger);

// "/" and NUL become "_"; nothing for "", "." and "..".
std::optional<QString> sanitizeLocalComponent(const QString& component);

// The path made absolute, with "." and ".." resolved (no file-system access).
QString standardizedPath(const QString& path);

// Server id -> name and -> parent id, folders first, then files; a later
// entry with the same id replaces an earlier one.
struct ListingMaps {
    QHash<QString, QString> names;
    QHash<QString, QString> parents;

    static ListingMaps of(const BackupFilelistResponse& listing);
};

// The last folder whose parent is the nil id, or nothing.
std::optional<QString> rootFolderId(const BackupFilelistResponse& listing);

class LocalPathResolver {
public:
    // Keeps references: the maps, the index and the logger must outlive it.
    LocalPathResolver(const ListingMaps& maps, QString rootId, QString destinationRoot,
                      const ReverseTranslationIndex& index, const log::Logger& logger);
    // A temporary index would be gone before the first resolve().
    LocalPathResolver(const ListingMaps& maps, QString rootId, QString destinationRoot, ReverseTranslationIndex&& index,
                      const log::Logger& logger) = delete;

    // The local path of a listing item, or nothing when it must be left out.
    std::optional<QString> resolve(const QString& itemId) const;

    const QString& destinationRoot() const { return destinationRoot_; }
    const QString& standardizedDestination() const { return standardizedDestination_; }
    const QString& destinationPrefix() const { return destinationPrefix_; }

private:
    const ListingMaps& maps_;
    QString rootId_;
    QString destinationRoot_;
    QString standardizedDestination_;
    QString destinationPrefix_;
    const ReverseTranslationIndex& index_;
    const log::Logger& logger_;
};

}  // namespace quillborn
