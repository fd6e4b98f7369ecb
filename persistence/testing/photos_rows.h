/*
 * Makes in-memory Photos records that tests link to one another by passing the same strings: an
 * asset's key goes into its resources and album members, and an album's id into its members and
 * child albums. Nothing is written to a database, and no link is checked. Assets and resources can
 * be given another client, while albums and members belong to kPhotosClient.
 */
#pragma once

// Small builders of Photos rows for tests: every field has a plain default,
// so a test names only what it is about.

#include "persistence/photos_records.h"

#include <QString>

namespace quillborn::testing {

inline const QString kPhotosClient = QStringLiteral("C1");

// A 64-digit key made from a short name, so keys sort like their names.
inline QString photoKey(const QString& name) {
    // Zeros are added on the right, so "a" becomes "a" and 63 zeros. Names that differ only by
    // trailing zeros, such as "a" and "a0", give the same key.
    return name + QString(64 - name.size(), u'0');
}

inline PhotoAsset photoAsset(const QString& key, std::optional<QString> localIdentifier = std::nullopt,
                             std::optional<QDateTime> modificationDate = std::nullopt,
                             const QString& clientId = kPhotosClient) {
    // Designated initializers must follow the order in which the fields are declared, here and in
    // the builders below.
    return PhotoAsset{.assetKey = key,
                      .clientId = clientId,
                      .localIdentifier = std::move(localIdentifier),
                      .mediaType = PhotoMediaType::image,
                      .mediaSubtypes = 0,
                      .creationDate = std::nullopt,
                      .modificationDate = std::move(modificationDate),
                      .pixelWidth = 4032,
                      .pixelHeight = 3024,
                      .durationSeconds = 0,
                      .isFavorite = false,
                      .isHidden = false,
                      .originalFilename = std::nullopt};
}

// An uploaded resource: its bytes under "/.quillborn-photos/<hash>.jpg".
inline PhotoResource photoResource(const QString& assetKey, PhotoResourceRole role, const QString& contentHash,
                                   qint64 size = 100, const QString& clientId = kPhotosClient) {
    // Path and id both come from the hash: "h1" gives "/.quillborn-photos/h1.jpg" and "id-h1". Two
    // resources with one hash therefore share both, and the extension is ".jpg" whatever the role.
    return PhotoResource{.clientId = clientId,
                         .assetKey = assetKey,
                         .role = role,
                         .contentHash = contentHash,
                         .originalFilename = std::nullopt,
                         .uniformTypeIdentifier = std::nullopt,
                         .size = size,
                         .serverPath = QStringLiteral("/.quillborn-photos/") + contentHash + QStringLiteral(".jpg"),
                         .serverId = QStringLiteral("id-") + contentHash,
                         .uploadedAt = std::nullopt};
}

inline PhotoAlbum photoAlbum(const QString& albumId, const QString& title,
                             std::optional<QString> parentAlbumId = std::nullopt) {
    // The kind is fixed to userAlbum, so a test that needs a folder changes it on the result.
    return PhotoAlbum{.albumId = albumId,
                      .clientId = kPhotosClient,
                      .parentAlbumId = std::move(parentAlbumId),
                      .title = title,
                      .kind = PhotoAlbum::Kind::userAlbum};
}

inline PhotoAlbumMember photoMember(const QString& albumId, const QString& assetKey, qint64 position) {
    return PhotoAlbumMember{.clientId = kPhotosClient, .albumId = albumId, .assetKey = assetKey, .position = position};
}

}  // namespace quillborn::testing
