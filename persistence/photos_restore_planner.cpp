/*
 * Turns an already validated manifest into sorted directories, download jobs and warnings, working
 * in memory only. The Planner constructor indexes assets and albums by key; run() then settles a
 * path for every album before it emits a single job, because an asset counts as unsorted only if
 * no placed album holds it. Album jobs come next, then the remaining assets by month. The sets of
 * used paths and names grow along the way, so the sorted order decides who gets a plain name and
 * who gets a number.
 */
#include "persistence/photos_restore_planner.h"

#include "core/unicode.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quillborn {

const QString PhotosRestorePlanner::unsortedFolder = QStringLiteral("All Photos");
const QString PhotosRestorePlanner::undatedFolder = QStringLiteral("Odaterat");

namespace {

using Asset = PhotosManifest::Asset;
using Album = PhotosManifest::Album;
using TextSet = std::unordered_set<QString, unicode::CanonicalHash, unicode::CanonicalEqual>;
// Keys match by the canonical equality of the unicode helpers, not by QString's ==; the same holds
// for TextSet.
template <class V>
using TextMap = std::unordered_map<QString, V, unicode::CanonicalHash, unicode::CanonicalEqual>;

// The text after the last "/", a trailing "/" ignored.
QString lastPathComponent(const QString& path) {
    QStringView view(path);
    while (view.size() > 1 && view.endsWith(u'/')) {
        view.chop(1);
    }
    // "/" and "//" both end up here and give "/" rather than an empty name.
    if (view == u"/") {
        return path.left(1);
    }
    // Without a slash the index is -1, so the slice starts at 0 and the whole text is returned.
    const qsizetype slash = view.lastIndexOf(u'/');
    return view.sliced(slash + 1).toString();
}

// Split at the last "." of the name; a leading dot alone (".hidden") is no
// extension, as the platform's path functions have it.
void splitExtension(const QString& name, QString& stem, QString& extension) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers no dot (-1), a leading dot (0) and a trailing one: "name." stays whole. "a.tar.gz"
    // splits into "a.tar" and "gz".
    if (dot <= 0 || dot == name.size() - 1) {
        stem = name;
        extension.clear();
        return;
    }
    stem = name.left(dot);
    extension = name.sliced(dot + 1);
}

// The month is taken after conversion to UTC: 2023-12-31 23:30 at -05:00 is already January there
// and gives "2024/2024-01".
QString dateFolder(const std::optional<QDateTime>& date) {
    if (!date || !date->isValid()) {
        return PhotosRestorePlanner::undatedFolder;
    }
    const QDate day = date->toUTC().date();
    if (!day.isValid()) {
        return PhotosRestorePlanner::undatedFolder;
    }
    return QString::asprintf("%04d/%04d-%02d", day.year(), day.year(), day.month());
}

// Good for one run() only, since that moves the plan out. It keeps a reference to the manifest and
// pointers into its lists, so the manifest must outlive it unchanged.
class Planner {
public:
    explicit Planner(const PhotosManifest::Validated& manifest) : manifest_(manifest) {
        assetsByKey_.reserve(size_t(manifest.assets.size()));
        for (const Asset& asset : manifest.assets) {
            // emplace does not overwrite, so the first asset with a given key wins; albums are
            // indexed the same way.
            assetsByKey_.emplace(asset.k, &asset);
        }
        albumsById_.reserve(size_t(manifest.albums.size()));
        for (const Album& album : manifest.albums) {
            albumsById_.emplace(album.id, &album);
        }
    }

    PhotosRestorePlan run() {
        QList<const Album*> albums;
        albums.reserve(manifest_.albums.size());
        for (const Album& album : manifest_.albums) {
            albums.append(&album);
        }
        // Numbering follows this order: of two albums titled "Trip", the one with the lower id
        // gets "Trip" and the other "Trip (2)". Equal ids keep their manifest order.
        std::stable_sort(albums.begin(), albums.end(),
                         [](const Album* a, const Album* b) { return unicode::canonicalLess(a->id, b->id); });

        QList<std::pair<const Album*, QString>> placed;
        for (const Album* album : albums) {
            if (std::optional<QString> path = albumPath(*album)) {
                placed.append({album, *path});
            } else {
                plan_.warnings.append(QStringLiteral("dropped album ") + album->id
                                      + QStringLiteral(" (cycle or unresolved parent)"));
            }
        }

        // Only placed albums hold their members: the members of a dropped
        // album would otherwise be exported nowhere.
        TextSet inAlbum;
        for (const auto& [album, path] : placed) {
            for (const QString& key : album->members) {
                inAlbum.insert(key);
            }
        }

        for (const auto& [album, path] : placed) {
            // Added before the members are looked at, so an empty album still becomes a folder.
            addDirectory(path);
            for (const QString& key : album->members) {
                // A member key with no asset in the manifest is passed over without a warning.
                if (const auto found = assetsByKey_.find(key); found != assetsByKey_.end()) {
                    appendJobs(*found->second, path);
                }
            }
        }

        QList<const Asset*> unsorted;
        for (const Asset& asset : manifest_.assets) {
            if (!inAlbum.contains(asset.k)) {
                unsorted.append(&asset);
            }
        }
        // Sorting by key makes the numbering of equal file names within a month independent of
        // manifest order.
        std::stable_sort(unsorted.begin(), unsorted.end(),
                         [](const Asset* a, const Asset* b) { return unicode::canonicalLess(a->k, b->k); });
        for (const Asset* asset : unsorted) {
            const QString directory = PhotosRestorePlanner::unsortedFolder + u'/' + dateFolder(asset->cd);
            addDirectory(directory);
            appendJobs(*asset, directory);
        }

        // Sorting by depth first puts a parent ahead of its children, as a parent path has fewer
        // slashes.
        std::sort(directoryList_.begin(), directoryList_.end(), [](const auto& a, const auto& b) {
            if (a.second != b.second) {
                return a.second < b.second;
            }
            return unicode::canonicalLess(a.first, b.first);
        });
        for (const auto& [directory, depth] : directoryList_) {
            plan_.directories.append(directory);
        }
        return std::move(plan_);
    }

private:
    // Walks from the album up to its topmost ancestor collecting titles, then reverses them. Only
    // the final path is numbered, and a parent's own number is not carried down: a "Day 1" under
    // the album placed as "Trip (2)" starts from "Trip/Day 1". Gives nothing when the walk meets
    // an id twice.
    std::optional<QString> albumPath(const Album& album) {
        TextSet visited{album.id};
        QStringList components;
        const Album* current = &album;
        while (true) {
            components.append(
                PhotosRestorePlanner::sanitizeComponent(current->title.isEmpty() ? current->id : current->title));
            if (!current->p) {
                break;
            }
            const auto parent = albumsById_.find(*current->p);
            if (parent == albumsById_.end()) {
                break;  // an unknown parent: placed at the top level
            }
            current = parent->second;
            // A failed insert means a loop, as in a, b, a. An album that merely hangs below a loop
            // ends here too, since its walk never reaches a top.
            if (!visited.insert(current->id).second) {
                return std::nullopt;
            }
        }
        std::reverse(components.begin(), components.end());
        const QString base = components.join(u'/');
        QString path = base;
        for (int n = 2; usedAlbumPaths_.contains(path); ++n) {
            // arg() applies to the literal alone, so a "%1" inside a title is left as it is.
            path = base + QStringLiteral(" (%1)").arg(n);
        }
        usedAlbumPaths_.insert(path);
        return path;
    }

    void appendJobs(const Asset& asset, const QString& directory) {
        for (const PhotosManifest::Resource& resource : asset.res) {
            // The source keeps its exact server name; only the exported name is sanitized, and it
            // falls back to the server name when the resource has none.
            const QString source = lastPathComponent(resource.sp);
            const QString base =
                PhotosRestorePlanner::sanitizeComponent(resource.fn && !resource.fn->isEmpty() ? *resource.fn : source);
            plan_.jobs.append(PhotosRestoreJob{
                .sourceFilename = source, .exportRelativePath = directory + u'/' + uniqueFilename(base, directory)});
        }
    }

    // Returns a name not yet used in the directory and records it. The number goes before the
    // extension, and counting restarts at 2 for each name: if "a (2).jpg" is taken, a further "a
    // (2).jpg" becomes "a (2) (2).jpg".
    QString uniqueFilename(const QString& name, const QString& directory) {
        // Exact comparison: names that differ in letter case or form are different.
        QSet<QString>& used = namesByDirectory_[directory];
        if (!used.contains(name)) {
            used.insert(name);
            return name;
        }
        QString stem;
        QString extension;
        splitExtension(name, stem, extension);
        QString candidate;
        for (int n = 2;; ++n) {
            candidate = extension.isEmpty() ? stem + QStringLiteral(" (%1)").arg(n)
                                            : stem + QStringLiteral(" (%1).").arg(n) + extension;
            if (!used.contains(candidate)) {
                break;
            }
        }
        used.insert(candidate);
        return candidate;
    }

    void addDirectory(const QString& directory) {
        if (directories_.insert(directory).second) {
            // Depth is the number of components: "All Photos/2023/2023-05" has two slashes and
            // depth 3.
            directoryList_.append({directory, directory.count(u'/') + 1});
        }
    }

    const PhotosManifest::Validated& manifest_;
    TextMap<const Asset*> assetsByKey_;
    TextMap<const Album*> albumsById_;
    TextSet usedAlbumPaths_;
    QHash<QString, QSet<QString>> namesByDirectory_;
    TextSet directories_;
    QList<std::pair<QString, qsizetype>> directoryList_;
    PhotosRestorePlan plan_;
};

}  // namespace

QString PhotosRestorePlanner::sanitizeComponent(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Works on single UTF-16 units; surrogates never match, so characters outside the basic
        // plane stay whole.
        result.append(u == u'/' || u == u':' || u < 0x20 || u == 0x7F ? QChar(u'_') : c);
    }
    // Trimming follows the replacement, so a leading tab has already become "_" and stays, while
    // outer spaces go. The check for "." and ".." must come last, or " .. " would slip through as
    // "..".
    result = unicode::trimHorizontalWhiteSpace(result);
    if (result.isEmpty() || result == u"." || result == u"..") {
        return QStringLiteral("_");
    }
    return result;
}

PhotosRestorePlan PhotosRestorePlanner::plan(const PhotosManifest::Validated& manifest) {
    return Planner(manifest).run();
}

}  // namespace quillborn
