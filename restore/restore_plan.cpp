/*
 * Decides what a restore will create and download, without touching the disk or the network. A
 * selection is first widened to a closed set of ids, then folders and files pass the same filters
 * (selection, reserved folders, resolvable path) in two separate passes. Folders are ordered by
 * depth, files by the canonical form of their path, and that same form serves to drop files with a
 * duplicate target. The maps, the root id and the resolver must all describe the listing that is
 * passed in.
 */
#include "restore/restore_plan.h"

#include "core/unicode.h"
#include "persistence/photos_storage.h"
#include "persistence/translations_sidecar.h"
#include "restore/restore_file_ops.h"

#include <algorithm>
#include <numeric>

namespace quillborn {

namespace {

// Bounds the upward walk without a set of visited ids; a walk that reaches the limit counts as not
// reserved.
constexpr int kReservedWalkLimit = 512;

QString photosManifestPrefix() {
    return QStringLiteral(".quillborn-photos-manifest.");
}

// The selected ids, everything below them and the folders above them.
QSet<QString> selectionClosure(const BackupFilelistResponse& listing, const ListingMaps& maps, const QString& rootId,
                               const QStringList& selected) {
    QHash<QString, QStringList> childFolders, childFiles;
    for (const BackupDir& dir : listing.dirs)
        childFolders[dir.parentId].append(dir.id);
    for (const BackupFile& file : listing.files)
        childFiles[file.parentId].append(file.id);

    QSet<QString> set;
    QStringList work = selected;
    // An id is expanded once, so overlapping selections and parent cycles both come to an end. An
    // id that is not listed has no children and stays in the set without effect.
    while (!work.isEmpty()) {
        const QString id = work.takeLast();
        if (set.contains(id))
            continue;
        set.insert(id);
        work.append(childFolders.value(id));
        work.append(childFiles.value(id));
    }
    // A copy, because the loop below inserts into the set. The climb may stop at a parent already
    // in the set: that one is either in this copy and climbs by itself, or was added by an earlier
    // climb that went on upwards.
    const QList<QString> below = set.values();
    for (const QString& id : below) {
        auto parent = maps.parents.constFind(id);
        while (parent != maps.parents.constEnd() && *parent != kNilFolderId && *parent != rootId
               && !set.contains(*parent)) {
            set.insert(*parent);
            parent = maps.parents.constFind(*parent);
        }
    }
    return set;
}

// For "/dest" and "/dest/a/b" the rest is "/a/b", which gives depth 2.
int depthBelow(const QString& destinationRoot, const QString& path) {
    QString rest = path.startsWith(destinationRoot) ? path.mid(destinationRoot.size()) : path;
    return int(restore_files::componentCount(rest));
}

// Orders NFC texts by Unicode scalar value: UTF-16 order with surrogates moved
// above U+E000..U+FFFF.
bool scalarLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates move to F800..FFFF and E000..FFFF moves down to D800..F7FF. U+1F600 begins
        // with D83D, which becomes F83D, and U+FB01 becomes F301, so U+FB01 sorts first although
        // its raw unit is the larger one.
        const auto fix = [](char16_t c) -> char32_t {
            if (c >= 0xD800 && c <= 0xDFFF)
                return char32_t(c) + 0x2000;
            if (c >= 0xE000)
                return char32_t(c) - 0x800;
            return c;
        };
        return fix(x) < fix(y);
    }
    return a.size() < b.size();
}

}  // namespace

// The start id itself is tested too, so a folder passed by its own id is found reserved, while a
// file is asked about through its parent.
bool isInsideReservedFolder(const QString& startId, const QSet<QString>& reservedIds, const QString& rootId,
                            const QHash<QString, QString>& parents) {
    if (reservedIds.isEmpty())
        return false;
    QString current = startId;
    for (int steps = 0;; ++steps) {
        if (current == kNilFolderId || current == rootId || steps >= kReservedWalkLimit)
            return false;
        if (reservedIds.contains(current))
            return true;
        const auto parent = parents.constFind(current);
        if (parent == parents.constEnd())
            return false;
        current = *parent;
    }
}

RestorePlan planRestore(const BackupFilelistResponse& listing, const ListingMaps& maps, const QString& rootId,
                        const std::optional<QStringList>& selectedItemIds, const LocalPathResolver& resolver,
                        const log::Logger& logger) {
    std::optional<QSet<QString>> selection;
    // An empty list means the same as no selection: the whole listing is planned.
    if (selectedItemIds && !selectedItemIds->isEmpty())
        selection = selectionClosure(listing, maps, rootId, *selectedItemIds);

    QSet<QString> reserved;
    for (const BackupDir& dir : listing.dirs) {
        // Only a direct child of the root counts; a folder of the same name deeper down is
        // restored like any other.
        if (dir.parentId == rootId && dir.name == PhotosStorage::flatFolderName())
            reserved.insert(dir.id);
    }

    RestorePlan plan;
    for (const BackupDir& dir : listing.dirs) {
        if (dir.id == rootId || (selection && !selection->contains(dir.id))
            || isInsideReservedFolder(dir.id, reserved, rootId, maps.parents))
            continue;
        const std::optional<QString> path = resolver.resolve(dir.id);
        if (!path)
            continue;
        plan.folders.append({dir.id, *path, depthBelow(resolver.destinationRoot(), *path)});
    }
    // A parent has a smaller depth than its children and so comes before them; folders of equal
    // depth keep the listing's order.
    std::stable_sort(plan.folders.begin(), plan.folders.end(),
                     [](const RestoreDirEntry& a, const RestoreDirEntry& b) { return a.depth < b.depth; });

    QList<RestoreFileEntry> files;
    for (const BackupFile& file : listing.files) {
        if (selection && !selection->contains(file.id))
            continue;
        if (file.parentId == rootId
            && (file.name.startsWith(TranslationsSidecar::filenamePrefix)
                || file.name.startsWith(photosManifestPrefix())))
            continue;
        if (isInsideReservedFolder(file.parentId, reserved, rootId, maps.parents))
            continue;
        const std::optional<QString> path = resolver.resolve(file.id);
        if (!path)
            continue;
        std::optional<QDateTime> modified;
        if (file.modified) {
            // An unreadable date costs the file its date, not its place in the plan.
            const QDateTime listed = QDateTime::fromString(*file.modified, Qt::ISODateWithMs);
            if (listed.isValid())
                modified = listed;
        }
        files.append({file.id, *path, file.size, modified});
    }

    // Sorted by canonical form, computed once per path.
    QStringList keys;
    keys.reserve(files.size());
    for (const RestoreFileEntry& file : files)
        keys.append(unicode::nfc(file.path));
    // Sorting positions instead of entries keeps keys and files parallel, so both can be read with
    // the same index.
    QList<qsizetype> order(files.size());
    std::iota(order.begin(), order.end(), 0);
    // Stability matters for duplicates: of two files with equal keys, the one listed first comes
    // first and wins.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](qsizetype a, qsizetype b) { return scalarLess(keys[a], keys[b]); });

    QSet<QString> taken;
    taken.reserve(files.size());
    qsizetype collisions = 0;
    plan.files.reserve(files.size());
    for (const qsizetype i : order) {
        // Compares NFC forms, so "é" as one code point and as "e" plus a combining accent are one
        // target. Names differing in case remain separate.
        if (taken.contains(keys[i])) {
            ++collisions;
            logger.error(QStringLiteral("Restore path collision — skipping duplicate target: %1 (server id %2)"),
                         {files[i].path, log::pub(files[i].id)});
            continue;
        }
        taken.insert(keys[i]);
        plan.files.append(files[i]);
    }
    if (collisions > 0)
        logger.error(QStringLiteral("%1 file(s) skipped due to local-path collisions"), {log::pub(collisions)});
    return plan;
}

}  // namespace quillborn
