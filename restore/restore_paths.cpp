/*
 * Turns the id of a listed item into a path below the destination. A resolver climbs the parent
 * links from the item to the root folder and collects server names, then goes back down, giving
 * each name its recorded original leaf where one clearly fits. The listing maps and the
 * translation index are built beforehand and only read here, so one resolver can serve many items.
 * An item that cannot be placed yields an empty optional, which callers take as "leave it out".
 */
#include "restore/restore_paths.h"

#include "persistence/state_records.h"
#include "restore/restore_file_ops.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace quillborn {

// Different folders can share a translated leaf, so each key holds a list: "/One/x_.txt" and
// "/Two/One/x_.txt" both land under "x_.txt".
ReverseTranslationIndex reverseTranslationIndex(const QList<PathTranslation>& translations) {
    ReverseTranslationIndex index;
    for (const PathTranslation& translation : translations) {
        index[restore_files::lastComponent(translation.translatedPath)].append(
            {translation.translatedPath, restore_files::lastComponent(translation.originalPath)});
    }
    return index;
}

QString reverseTranslateLeaf(const QString& serverLeaf, const QString& chain, const ReverseTranslationIndex& index,
                             const log::Logger& logger) {
    const auto found = index.constFind(serverLeaf);
    if (found == index.constEnd())
        return serverLeaf;
    // Rows that agree on the original leaf are one answer (the computer's own
    // translation and the one imported from its sidecar name the same file);
    // only different leaves are ambiguous.
    const ReverseTranslationCandidate* kept = nullptr;
    qsizetype keptCount = 0;
    bool differ = false;
    for (const ReverseTranslationCandidate& candidate : *found) {
        // The chain starts with "/", so the match covers whole components: "/b.txt" does not match
        // "/Docs/ab.txt". A short chain can still match several paths, as "/One/x_.txt" also ends
        // "/Two/One/x_.txt".
        if (candidate.translatedPath.endsWith(chain)) {
            // Comparing with the previous match is enough, since any list with two different
            // leaves has a differing neighbour pair, and the flag then stays set.
            differ = differ || (kept && kept->originalLeaf != candidate.originalLeaf);
            kept = &candidate;
            ++keptCount;
        }
    }
    if (kept && !differ)
        return kept->originalLeaf;
    if (differ)
        logger.debug(QStringLiteral("Reverse-translate ambiguous: %1 candidates for leaf %2 chain %3 — falling back "
                                    "to server leaf"),
                     {log::pub(keptCount), serverLeaf, chain});  // names of the user's files: private
    return serverLeaf;
}

std::optional<QString> sanitizeLocalComponent(const QString& component) {
    const auto unusable = [](const QString& text) {
        return text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..");
    };
    if (unusable(component))
        return std::nullopt;
    QString safe = component;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    safe.replace(QChar(u'\0'), QLatin1Char('_'));
    if (unusable(safe))
        return std::nullopt;
    return safe;
}

// Works on the text alone, so symbolic links stay unresolved; a relative path is taken from the
// current directory.
QString standardizedPath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

ListingMaps ListingMaps::of(const BackupFilelistResponse& listing) {
    ListingMaps maps;
    maps.names.reserve(listing.dirs.size() + listing.files.size());
    maps.parents.reserve(listing.dirs.size() + listing.files.size());
    for (const BackupDir& dir : listing.dirs) {
        maps.names.insert(dir.id, dir.name);
        maps.parents.insert(dir.id, dir.parentId);
    }
    for (const BackupFile& file : listing.files) {
        maps.names.insert(file.id, file.name);
        maps.parents.insert(file.id, file.parentId);
    }
    return maps;
}

std::optional<QString> rootFolderId(const BackupFilelistResponse& listing) {
    std::optional<QString> root;
    for (const BackupDir& dir : listing.dirs) {
        if (dir.parentId == kNilFolderId)
            root = dir.id;
    }
    return root;
}

// Members are initialised in the order of their declaration, so the standardized path and the
// prefix read destinationRoot_ after the parameter was moved into it. The prefix ends in one
// slash: "/dest" gives "/dest/", which "/dest2/x" does not start with, while "/" stays "/".
LocalPathResolver::LocalPathResolver(const ListingMaps& maps, QString rootId, QString destinationRoot,
                                     const ReverseTranslationIndex& index, const log::Logger& logger)
    : maps_(maps),
      rootId_(std::move(rootId)),
      destinationRoot_(std::move(destinationRoot)),
      standardizedDestination_(standardizedPath(destinationRoot_)),
      destinationPrefix_(standardizedDestination_.endsWith(QLatin1Char('/'))
                             ? standardizedDestination_
                             : standardizedDestination_ + QLatin1Char('/')),
      index_(index),
      logger_(logger) {}

std::optional<QString> LocalPathResolver::resolve(const QString& itemId) const {
    if (itemId == rootId_)
        return destinationRoot_;
    // A walk longer than the listing has items has gone round a cycle.
    const qsizetype stepLimit = maps_.parents.size() + 1;
    QStringList serverNames;  // leaf first
    QString current = itemId;
    for (;;) {
        if (serverNames.size() > stepLimit) {
            logger_.error(QStringLiteral("Parent cycle in the server listing at %1 — item not restored"),
                          {log::pub(itemId)});
            return std::nullopt;
        }
        const auto name = maps_.names.constFind(current);
        const auto parent = maps_.parents.constFind(current);
        if (name == maps_.names.constEnd() || parent == maps_.parents.constEnd())
            return std::nullopt;
        serverNames.append(*name);
        // The top was reached without meeting rootId_, so the item belongs to another tree.
        if (*parent == kNilFolderId)
            return std::nullopt;
        if (*parent == rootId_)
            break;
        current = *parent;
    }

    // Grows from the server names, not the local ones, because the stored translated paths are
    // spelled that way: "/Docs", then "/Docs/a_b.txt".
    QString chain;
    QStringList components;
    components.reserve(serverNames.size());
    for (auto name = serverNames.crbegin(); name != serverNames.crend(); ++name) {
        chain += QLatin1Char('/') + *name;
        // Translation comes before sanitizing, as a recorded original leaf may itself be ".." or
        // hold a slash.
        const std::optional<QString> safe = sanitizeLocalComponent(reverseTranslateLeaf(*name, chain, index_, logger_));
        if (!safe)
            return std::nullopt;
        components.append(*safe);
    }
    const QString path = destinationRoot_ + QLatin1Char('/') + components.join(QLatin1Char('/'));
    const QString standardized = standardizedPath(path);
    // The check uses the standardized form, but the caller gets the path as joined, so a root of
    // "/dest/" yields "/dest//a/ok".
    if (standardized != standardizedDestination_ && !standardized.startsWith(destinationPrefix_))
        return std::nullopt;
    return path;
}

}  // namespace quillborn
