#pragma once

// The kinds of things a photo library holds, shared by the library layer
// (platform/) and the Photos store (persistence/). Raw values equal the case
// names; parsing accepts exactly those texts.

#include <QList>
#include <QString>
#include <optional>

namespace quillborn {

enum class PhotoMediaType { image, video, audio, unknown };

enum class PhotoResourceRole {
    original,
    fullSizePhoto,
    video,
    fullSizeVideo,
    pairedVideo,
    fullSizePairedVideo,
    alternatePhoto,
    adjustmentBaseData,
    audio,
};

enum class PhotoAlbumKind { userAlbum, folder, smartAlbum };

QString rawValue(PhotoMediaType type);
QString rawValue(PhotoResourceRole role);
QString rawValue(PhotoAlbumKind kind);
std::optional<PhotoMediaType> photoMediaTypeFromRaw(const QString& text);
std::optional<PhotoResourceRole> photoResourceRoleFromRaw(const QString& text);
std::optional<PhotoAlbumKind> photoAlbumKindFromRaw(const QString& text);

// All nine roles, in declaration order.
const QList<PhotoResourceRole>& allPhotoResourceRoles();

}  // namespace quillborn
