/*
 * Maps the three photo enums to text and back. The rawValue switches are the only place where the
 * texts are spelled. The parsers hold no table of their own: they run over a list of enumerators
 * and compare each one's rawValue with the input, so the two directions cannot drift apart. A new
 * enumerator therefore needs both a case in its switch and a place in the list its parser
 * searches.
 */
#include "core/photo_kinds.h"

#include <array>

namespace quillborn {
namespace {

// Returns the first case whose raw text equals the input. The match is exact and case-sensitive,
// so "video" parses while "Video" gives nullopt.
template <class Enum, size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& cases, const QString& text) {
    for (Enum value : cases) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

QString rawValue(PhotoMediaType type) {
    switch (type) {
    case PhotoMediaType::image:
        return QStringLiteral("image");
    case PhotoMediaType::video:
        return QStringLiteral("video");
    case PhotoMediaType::audio:
        return QStringLiteral("audio");
    case PhotoMediaType::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumerators, for example from a cast. The switch has no
    // default, so compilers can warn when a case is missing.
    return {};
}

QString rawValue(PhotoResourceRole role) {
    using R = PhotoResourceRole;
    switch (role) {
    case R::original:
        return QStringLiteral("original");
    case R::fullSizePhoto:
        return QStringLiteral("fullSizePhoto");
    case R::video:
        return QStringLiteral("video");
    case R::fullSizeVideo:
        return QStringLiteral("fullSizeVideo");
    case R::pairedVideo:
        return QStringLiteral("pairedVideo");
    case R::fullSizePairedVideo:
        return QStringLiteral("fullSizePairedVideo");
    case R::alternatePhoto:
        return QStringLiteral("alternatePhoto");
    case R::adjustmentBaseData:
        return QStringLiteral("adjustmentBaseData");
    case R::audio:
        return QStringLiteral("audio");
    }
    return {};
}

QString rawValue(PhotoAlbumKind kind) {
    switch (kind) {
    case PhotoAlbumKind::userAlbum:
        return QStringLiteral("userAlbum");
    case PhotoAlbumKind::folder:
        return QStringLiteral("folder");
    case PhotoAlbumKind::smartAlbum:
        return QStringLiteral("smartAlbum");
    }
    return {};
}

const QList<PhotoResourceRole>& allPhotoResourceRoles() {
    using R = PhotoResourceRole;
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference. photoResourceRoleFromRaw searches this list, and a role left out of it would not
    // parse.
    static const QList<PhotoResourceRole> roles = {R::original,       R::fullSizePhoto,      R::video,
                                                   R::fullSizeVideo,  R::pairedVideo,        R::fullSizePairedVideo,
                                                   R::alternatePhoto, R::adjustmentBaseData, R::audio};
    return roles;
}

std::optional<PhotoMediaType> photoMediaTypeFromRaw(const QString& text) {
    using T = PhotoMediaType;
    return fromRaw(std::array{T::image, T::video, T::audio, T::unknown}, text);
}

std::optional<PhotoResourceRole> photoResourceRoleFromRaw(const QString& text) {
    for (PhotoResourceRole role : allPhotoResourceRoles()) {
        if (rawValue(role) == text) {
            return role;
        }
    }
    return std::nullopt;
}

std::optional<PhotoAlbumKind> photoAlbumKindFromRaw(const QString& text) {
    using K = PhotoAlbumKind;
    return fromRaw(std::array{K::userAlbum, K::folder, K::smartAlbum}, text);
}

}  // namespace quillborn
