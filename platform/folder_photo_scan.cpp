/*
 * Turns a folder tree into assets and albums. listFolder reads one folder and groupFiles pairs its
 * stills with videos; the two recursive scans build their results from these groups, and
 * pairedVideoOf repeats the same steps so that a read finds the partner the scan reported. Links
 * below the root are neither followed nor listed. Both scans look at the stop flag on entering a
 * folder, and a stopped scan gives no list rather than a partial one.
 */
#include "platform/folder_photo_scan.h"

#include "platform/photo_exif.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QMap>
#include <algorithm>

namespace quillborn::platform {

namespace {

// The library's own subtype bit for a still with a paired video.
constexpr qint64 kPairedVideoSubtype = 1 << 3;

struct FileEntry {
    QString name;
    PhotoFileType type;
    QDateTime modified;
};

struct Listing {
    QStringList folders;
    QList<FileEntry> files;
};

QDateTime modificationTime(const struct stat& info) {
    // Whole milliseconds, the rest cut off: 5 s and 250,900,000 ns give 5250.
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Names of the folder's sub-folders and photo files, each sorted by name.
Listing listFolder(const QString& path) {
    Listing listing;
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (dir == nullptr) {
        // A folder that cannot be opened looks like an empty one, so a missing root gives an empty
        // library and no error.
        return listing;
    }
    // The descriptor belongs to `dir` and is closed with it; it must not be closed separately.
    const int dirFd = ::dirfd(dir);
    while (const struct dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            continue;
        }
        struct stat info {};
        // Without following, a link reports itself as a link and fails both tests below, which
        // keeps a link to a parent folder from sending the scan round in circles. An entry that
        // vanished since readdir is skipped.
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            listing.folders.append(name);
        } else if (S_ISREG(info.st_mode)) {
            if (const auto type = photoFileType(name)) {
                listing.files.append({name, *type, modificationTime(info)});
            }
        }
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting makes the pairing and the order of albums the same on
    // each run.
    listing.folders.sort();
    std::sort(listing.files.begin(), listing.files.end(),
              [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    return listing;
}

QString stemOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place does not start an extension: ".hidden.jpg" gives ".hidden", but ".jpg"
    // stays whole.
    return dot > 0 ? name.left(dot) : name;
}

// The root is the empty folder, so its files get no leading slash, which isContainedRelativePath
// would refuse.
QString joined(const QString& folder, const QString& name) {
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

struct FileGroup {
    FileEntry primary;
    std::optional<FileEntry> pairedVideo;
};

// A still and a video of one stem are one asset; every other file its own.
QList<FileGroup> groupFiles(const QList<FileEntry>& files) {
    // For each stem, the stills and the videos, each list still in name order.
    QMap<QString, std::pair<QList<FileEntry>, QList<FileEntry>>> byStem;
    for (const FileEntry& file : files) {
        auto& [stills, videos] = byStem[stemOf(file.name)];
        (file.type.kind == PhotoFileKind::image ? stills : videos).append(file);
    }
    QList<FileGroup> groups;
    for (auto& [stills, videos] : byStem) {
        if (!stills.isEmpty() && !videos.isEmpty()) {
            // Only the first of each kind are paired, and taking them out leaves the rest for the
            // loop below. With a.heic, a.jpg and a.mov, the HEIC gets the video and a.jpg becomes
            // an asset of its own.
            groups.append({stills.takeFirst(), videos.takeFirst()});
        }
        for (const FileEntry& file : stills + videos) {
            groups.append({file, std::nullopt});
        }
    }
    return groups;
}

ScannedAsset assetOf(const QString& root, const QString& folder, const FileGroup& group, bool hidden) {
    ScannedAsset scanned;
    scanned.primaryPath = joined(folder, group.primary.name);
    EnumeratedAsset& asset = scanned.asset;
    asset.localIdentifier = scanned.primaryPath;
    asset.isHidden = hidden;
    // The modification time serves until a still's EXIF date replaces it; a video keeps it.
    asset.creationDate = group.primary.modified;
    asset.modificationDate = group.primary.modified;
    const PhotoResourceRole role =
        group.primary.type.kind == PhotoFileKind::image ? PhotoResourceRole::original : PhotoResourceRole::video;
    // Resources carry the bare file name, while the identifier carries the path from the root.
    asset.resources.append({role, group.primary.name, group.primary.type.uniformTypeIdentifier, 0});
    if (group.primary.type.kind == PhotoFileKind::image) {
        asset.mediaType = PhotoMediaType::image;
        const PhotoFileMetadata metadata = readPhotoFileMetadata(root + QLatin1Char('/') + scanned.primaryPath);
        if (metadata.captureDate) {
            asset.creationDate = metadata.captureDate;
        }
        asset.pixelWidth = metadata.pixelWidth;
        asset.pixelHeight = metadata.pixelHeight;
    } else {
        asset.mediaType = PhotoMediaType::video;
    }
    if (group.pairedVideo) {
        scanned.pairedVideoPath = joined(folder, group.pairedVideo->name);
        asset.mediaSubtypes |= kPairedVideoSubtype;
        asset.resources.append({PhotoResourceRole::pairedVideo, group.pairedVideo->name,
                                group.pairedVideo->type.uniformTypeIdentifier, 0});
        // A changed video changes the asset as much as a changed still.
        asset.modificationDate = std::max(group.primary.modified, group.pairedVideo->modified);
    }
    return scanned;
}

bool isDotName(const QString& name) {
    return name.startsWith(QLatin1Char('.'));
}

// Appends the assets of `folder` and then of its subfolders, depth first. `hidden` is handed down,
// so everything below a dot folder is hidden too. After false, `out` holds a partial list that the
// caller must drop.
bool scanFolder(const QString& root, const QString& folder, bool hidden, bool includeHidden,
                const std::atomic<bool>& stop, QList<ScannedAsset>& out) {
    if (stop.load()) {
        return false;
    }
    const Listing listing = listFolder(folder.isEmpty() ? root : root + QLatin1Char('/') + folder);
    for (const FileGroup& group : groupFiles(listing.files)) {
        const bool assetHidden = hidden || isDotName(group.primary.name);
        if (!assetHidden || includeHidden) {
            out.append(assetOf(root, folder, group, assetHidden));
        }
    }
    for (const QString& name : listing.folders) {
        const bool folderHidden = hidden || isDotName(name);
        // Skipped before it is listed, so hidden trees cost nothing when they are not wanted.
        if (folderHidden && !includeHidden) {
            continue;
        }
        if (!scanFolder(root, joined(folder, name), folderHidden, includeHidden, stop, out)) {
            return false;
        }
    }
    return true;
}

// Appends the folder's entries; returns false when stopped.
bool scanAlbums(const QString& root, const QString& folder, const std::optional<QString>& parent,
                const std::atomic<bool>& stop, QList<EnumeratedAlbum>& out) {
    if (stop.load()) {
        return false;
    }
    const Listing listing = listFolder(root + QLatin1Char('/') + folder);
    QStringList members;
    for (const FileGroup& group : groupFiles(listing.files)) {
        // A pair is one member, named by its still, so the entries equal the assets' local
        // identifiers. Dot files are left out here in any case.
        if (!isDotName(group.primary.name)) {
            members.append(joined(folder, group.primary.name));
        }
    }
    QStringList subfolders;
    for (const QString& name : listing.folders) {
        if (!isDotName(name)) {
            subfolders.append(name);
        }
    }
    const QString title = folder.section(QLatin1Char('/'), -1);
    std::optional<QString> childParent = parent;
    if (!subfolders.isEmpty()) {
        const QString folderId = QStringLiteral("folder:") + folder;
        // Added before anything inside it, so a parent's identifier comes earlier in the list than
        // its use.
        out.append({folderId, parent, title, PhotoAlbumKind::folder, {}});
        childParent = folderId;
    }
    // With subfolders but no photos, the folder entry is enough. A folder with neither still
    // becomes an album, an empty one. Without subfolders childParent is still `parent`, so the
    // album hangs directly under the enclosing folder.
    if (!members.isEmpty() || subfolders.isEmpty()) {
        out.append({QStringLiteral("album:") + folder, childParent, title, PhotoAlbumKind::userAlbum, members});
    }
    for (const QString& name : subfolders) {
        if (!scanAlbums(root, joined(folder, name), childParent, stop, out)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<PhotoFileType> photoFileType(const QString& fileName) {
    // Built once, on first use; C++ makes that initialisation thread-safe, so scans on several
    // workers can share the table.
    static const QHash<QString, PhotoFileType> types = {
        {QStringLiteral("jpg"), {PhotoFileKind::image, QStringLiteral("public.jpeg")}},
        {QStringLiteral("jpeg"), {PhotoFileKind::image, QStringLiteral("public.jpeg")}},
        {QStringLiteral("png"), {PhotoFileKind::image, QStringLiteral("public.png")}},
        {QStringLiteral("heic"), {PhotoFileKind::image, QStringLiteral("public.heic")}},
        {QStringLiteral("heif"), {PhotoFileKind::image, QStringLiteral("public.heif")}},
        {QStringLiteral("gif"), {PhotoFileKind::image, QStringLiteral("com.compuserve.gif")}},
        {QStringLiteral("tif"), {PhotoFileKind::image, QStringLiteral("public.tiff")}},
        {QStringLiteral("tiff"), {PhotoFileKind::image, QStringLiteral("public.tiff")}},
        {QStringLiteral("dng"), {PhotoFileKind::image, QStringLiteral("com.adobe.raw-image")}},
        {QStringLiteral("webp"), {PhotoFileKind::image, QStringLiteral("org.webmproject.webp")}},
        {QStringLiteral("mp4"), {PhotoFileKind::video, QStringLiteral("public.mpeg-4")}},
        {QStringLiteral("m4v"), {PhotoFileKind::video, QStringLiteral("public.mpeg-4")}},
        {QStringLiteral("mov"), {PhotoFileKind::video, QStringLiteral("com.apple.quicktime-movie")}},
    };
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return std::nullopt;
    }
    // Case does not matter: "IMG.JPG" is found as jpg. A name ending in a dot has an empty
    // extension and finds nothing.
    const auto found = types.constFind(fileName.mid(dot + 1).toLower());
    if (found == types.cend()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<QList<ScannedAsset>> scanPhotoFolder(const QString& root, bool includeHidden,
                                                   const std::atomic<bool>& stop) {
    QList<ScannedAsset> assets;
    if (!scanFolder(root, {}, false, includeHidden, stop, assets)) {
        return std::nullopt;
    }
    std::stable_sort(assets.begin(), assets.end(), [](const ScannedAsset& a, const ScannedAsset& b) {
        const auto& da = a.asset.creationDate;
        const auto& db = b.asset.creationDate;
        if (da != db) {
            // Assets without a date come first, then the oldest. Equal dates fall through to the
            // identifier, so the order does not depend on how the folders were walked.
            return !da || (db && *da < *db);
        }
        return a.asset.localIdentifier < b.asset.localIdentifier;
    });
    return assets;
}

std::optional<QList<EnumeratedAlbum>> scanPhotoAlbums(const QString& root, const std::atomic<bool>& stop) {
    QList<EnumeratedAlbum> albums;
    // Only the root's folders are used; its own photos belong to no album.
    for (const QString& name : listFolder(root).folders) {
        if (!isDotName(name) && !scanAlbums(root, name, std::nullopt, stop, albums)) {
            return std::nullopt;
        }
    }
    return albums;
}

std::optional<QString> pairedVideoOf(const QString& root, const QString& stillPath) {
    const qsizetype slash = stillPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : stillPath.left(slash);
    // Without a slash the position is -1, so this takes the whole name. "Trips/b.png" splits into
    // "Trips" and "b.png".
    const QString name = stillPath.mid(slash + 1);
    for (const FileGroup& group :
         groupFiles(listFolder(folder.isEmpty() ? root : root + QLatin1Char('/') + folder).files)) {
        // The still must be the one that got the video: in the a.heic, a.jpg, a.mov case, asking
        // for a.jpg finds nothing.
        if (group.primary.name == name && group.pairedVideo) {
            return joined(folder, group.pairedVideo->name);
        }
    }
    return std::nullopt;
}

bool isContainedRelativePath(const QString& relative) {
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/'))) {
        return false;
    }
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        // An empty part comes from a doubled or trailing slash, as in "a//b". Only whole parts
        // count, so a name such as "..a" passes.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

}  // namespace quillborn::platform
