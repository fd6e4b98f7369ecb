// Validating a downloaded manifest: refuse the whole file, or keep it while
// dropping, with a warning each, the entries that would confuse or endanger
// the restore.

#include "core/unicode.h"
#include "persistence/photos_manifest.h"
#include "persistence/photos_manifest_json.h"

#include <unordered_set>

namespace quillborn {
namespace {

using KeySet = std::unordered_set<QString, unicode::CanonicalHash, unicode::CanonicalEqual>;

// Safe: not empty, no NUL, at least one piece between slashes, and no piece
// that is "." or "..", so that joining it under a folder cannot leave it.
bool isSafeServerPath(const QString& path) {
    // Empty pieces are skipped, so "/a//b" counts as the pieces a and b, while "///" has no piece
    // and is refused. Dots matter only as a whole piece: "a/../b" fails and "a..b" passes.
    if (path.isEmpty() || path.contains(QChar(u'\0'))) {
        return false;
    }
    bool anyPiece = false;
    for (const QStringView piece : QStringView(path).split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u"." || piece == u"..") {
            return false;
        }
        anyPiece = true;
    }
    return anyPiece;
}

}  // namespace

// The checks run in a fixed order and the first failure is returned, so a file with both a foreign
// version and a foreign client id reports the version. The size comes first, before any parsing is
// spent on the bytes.
PhotosManifest::ValidationResult PhotosManifest::parseAndValidate(const QByteArray& bytes,
                                                                  const QString& expectedClientId, qint64 maxBytes,
                                                                  qint64 maxAssets) {
    if (bytes.size() > maxBytes) {
        return ValidationError::tooLarge(bytes.size(), maxBytes);
    }
    // Assets past the cap are checked but not kept: the file is refused anyway.
    std::optional<photos_manifest_json::Decoded> decoded =
        photos_manifest_json::read(bytes, std::max<qint64>(maxAssets, 0));
    if (!decoded) {
        return ValidationError::undecodable();
    }
    PhotosManifest& manifest = decoded->manifest;
    if (manifest.version != currentVersion) {
        return ValidationError::unsupportedVersion(manifest.version);
    }
    if (!unicode::canonicallyEqual(manifest.clientId, expectedClientId)) {
        return ValidationError::clientIdMismatch(expectedClientId, manifest.clientId);
    }
    // Uses the count from the document, since manifest.assets stops at the cap: with a cap of 2
    // and five assets the list holds 2 while assetCount is 5.
    if (decoded->assetCount > maxAssets) {
        return ValidationError::tooManyAssets(decoded->assetCount, maxAssets);
    }

    Validated validated;
    // Must be complete before the albums are visited, because their members are checked against
    // it. Canonically equal keys count as one here, even if their code units differ.
    KeySet assetKeys;
    assetKeys.reserve(size_t(manifest.assets.size()));
    validated.assets.reserve(manifest.assets.size());
    for (Asset& asset : manifest.assets) {
        if (asset.k.isEmpty()) {
            validated.warnings.append(QStringLiteral("dropped asset with empty key"));
            continue;
        }
        // The set stores its own copy of the key, so it stays usable after the asset is moved away
        // below.
        if (!assetKeys.insert(asset.k).second) {
            validated.warnings.append(QStringLiteral("dropped duplicate asset key (keep-first)"));
            continue;
        }
        // An asset stays in the result even when this removes its last resource. Three resources
        // of which one has the path "../x" leave two and give a warning with the count 1.
        const qsizetype before = asset.res.size();
        asset.res.removeIf([](const Resource& r) { return !isSafeServerPath(r.sp); });
        if (const qsizetype dropped = before - asset.res.size(); dropped > 0) {
            validated.warnings.append(
                QStringLiteral("dropped %1 unsafe resource path(s) in asset %2").arg(dropped).arg(asset.k));
        }
        validated.assets.append(std::move(asset));
    }

    KeySet albumIds;
    for (Album& album : manifest.albums) {
        if (album.id.isEmpty()) {
            validated.warnings.append(QStringLiteral("dropped album with empty id"));
            continue;
        }
        if (!albumIds.insert(album.id).second) {
            validated.warnings.append(QStringLiteral("dropped duplicate album id (keep-first)"));
            continue;
        }
        const qsizetype before = album.members.size();
        // Also removes empty member keys, since those never enter the set. A key whose duplicate
        // asset was dropped remains, because the first asset with it was kept.
        album.members.removeIf([&](const QString& key) { return !assetKeys.contains(key); });
        if (const qsizetype dropped = before - album.members.size(); dropped > 0) {
            // The number is filled in first, so a "%1" inside the album id is not taken for a
            // placeholder.
            validated.warnings.append(
                QStringLiteral("pruned %1 dangling member(s) in album %2").arg(dropped).arg(album.id));
        }
        validated.albums.append(std::move(album));
    }
    return validated;
}

}  // namespace quillborn
