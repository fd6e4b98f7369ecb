#pragma once

// How a folder of photo files reads as a photo library (blocking; the
// library runs it on a worker):
//
//   Pictures/                       assets: every image and video file
//     IMG_1.jpg  IMG_1.mov          one asset, the video its paired video
//     clip.mp4                      a video asset
//     .secret.jpg                   hidden (as is all inside a dot folder)
//     Trips/                        folder "Trips" (it holds albums)
//       2024/ a.jpg                 album "2024" inside it, member a.jpg
//
// A local identifier is the primary file's path relative to the root, so it
// stays the same from scan to scan while the file is not moved. Symbolic
// links are never followed; files of other types are not assets.

#include "platform/photo_library.h"

#include <QList>
#include <QString>
#include <atomic>
#include <optional>

namespace quillborn::platform {

enum class PhotoFileKind { image, video };

struct PhotoFileType {
    PhotoFileKind kind;
    QString uniformTypeIdentifier;
};

// By the lower-cased extension; nothing for a file that is no photo or video.
std::optional<PhotoFileType> photoFileType(const QString& fileName);

// Where each resource of an asset lives, relative to the root.
struct ScannedAsset {
    EnumeratedAsset asset;
    QString primaryPath;
    std::optional<QString> pairedVideoPath;
};

// Every asset below `root` (hidden ones only with includeHidden), ordered by
// creation date (undated first), then local identifier. Returns nothing
// when `stop` turned true meanwhile.
std::optional<QList<ScannedAsset>> scanPhotoFolder(const QString& root, bool includeHidden,
                                                   const std::atomic<bool>& stop);

// The folders below `root` as albums and album folders, depth first, each
// folder before what it holds, siblings by name. Dot folders are left out.
std::optional<QList<EnumeratedAlbum>> scanPhotoAlbums(const QString& root, const std::atomic<bool>& stop);

// The paired video of the still at `stillPath` (relative), found the way a
// scan pairs them; nothing when the still has none.
std::optional<QString> pairedVideoOf(const QString& root, const QString& stillPath);

// Whether `relative` may name a file below the root: not empty, not
// absolute, no "." or ".." component.
bool isContainedRelativePath(const QString& relative);

}  // namespace quillborn::platform
