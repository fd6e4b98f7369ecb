// Building the manifest from one read of a client's Photos tables. The build
// is deterministic, so unchanged tables give an unchanged content hash.

#include "persistence/photos_manifest.h"
#include "persistence/state_db.h"

#include <algorithm>

namespace quillborn {
namespace {

// Ascending by code point. UTF-16 unit order differs only where a surrogate
// meets a unit at or above U+E000, so only the first differing unit is fixed up.
bool codePointLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y) {
            // Swaps the two upper ranges so that surrogates rank last: D800-DFFF become F800-FFFF
            // and E000-FFFF become D800-F7FF. For example U+FF5E ranks F75E and the first unit of
            // U+1F600, D83D, ranks F83D, so U+FF5E sorts first, as by code point; the raw units
            // would give the opposite.
            const auto rank = [](char16_t u) -> int {
                if (u >= 0xD800 && u <= 0xDFFF) {
                    return u + 0x2000;
                }
                return u >= 0xE000 ? u - 0x800 : u;
            };
            return rank(x) < rank(y);
        }
    }
    // One text is a prefix of the other, so the shorter comes first. Equal texts give false, which
    // std::stable_sort requires of its comparison.
    return a.size() < b.size();
}

// The caller must have checked that serverPath is set; it is dereferenced here without a test.
PhotosManifest::Resource manifestResource(const PhotoResource& r) {
    return PhotosManifest::Resource{.role = rawValue(r.role),
                                    .sp = *r.serverPath,
                                    .h = r.contentHash,
                                    .fn = r.originalFilename,
                                    .uti = r.uniformTypeIdentifier,
                                    .sz = r.size};
}

// `resources` is null when the snapshot has no entry for the asset. The asset is still listed
// then, with an empty `res`, just like one with nothing uploaded yet.
PhotosManifest::Asset manifestAsset(const PhotoAsset& a, const QList<PhotoResource>* resources) {
    PhotosManifest::Asset asset{.k = a.assetKey,
                                .mt = rawValue(a.mediaType),
                                .sub = a.mediaSubtypes,
                                .cd = a.creationDate,
                                .md = a.modificationDate,
                                .w = a.pixelWidth,
                                .h = a.pixelHeight,
                                .dur = a.durationSeconds,
                                .fav = a.isFavorite,
                                .hid = a.isHidden,
                                .fn = a.originalFilename,
                                .res = {}};
    if (resources) {
        // Only uploaded resources (an empty path counts as present).
        for (const PhotoResource& r : *resources) {
            if (r.serverPath) {
                asset.res.append(manifestResource(r));
            }
        }
        // Resources with the same role keep their snapshot order, so for them the bytes depend on
        // the order in which the rows were loaded.
        std::stable_sort(asset.res.begin(), asset.res.end(),
                         [](const auto& x, const auto& y) { return codePointLess(x.role, y.role); });
    }
    return asset;
}

}  // namespace

// Works on the snapshot alone, without touching the database. The pointers sorted below point into
// `snapshot`, which must stay unchanged until the function returns.
PhotosManifest PhotosManifest::build(const PhotosManifestSnapshot& snapshot, const QString& clientId,
                                     const QDateTime& updatedAt) {
    PhotosManifest manifest;
    manifest.version = currentVersion;
    manifest.clientId = clientId;
    manifest.updatedAt = updatedAt;

    // Sorted by pointer so the rows are not copied twice.
    QList<const PhotoAsset*> assets;
    assets.reserve(snapshot.assets.size());
    for (const PhotoAsset& a : snapshot.assets) {
        assets.append(&a);
    }
    std::stable_sort(assets.begin(), assets.end(),
                     [](auto* x, auto* y) { return codePointLess(x->assetKey, y->assetKey); });
    manifest.assets.reserve(assets.size());
    for (const PhotoAsset* a : assets) {
        // Passes a pointer to the list inside the map, which avoids a copy and lets a missing
        // entry be told from an empty one.
        const auto found = snapshot.resourcesByAssetKey.constFind(a->assetKey);
        manifest.assets.append(
            manifestAsset(*a, found == snapshot.resourcesByAssetKey.cend() ? nullptr : &found.value()));
    }

    QList<const PhotoAlbum*> albums;
    albums.reserve(snapshot.albums.size());
    for (const PhotoAlbum& a : snapshot.albums) {
        albums.append(&a);
    }
    std::stable_sort(albums.begin(), albums.end(),
                     [](auto* x, auto* y) { return codePointLess(x->albumId, y->albumId); });
    manifest.albums.reserve(albums.size());
    // The parent id is copied as it is, without checking that the parent album is in the list.
    for (const PhotoAlbum* a : albums) {
        Album album{
            .id = a->albumId, .p = a->parentAlbumId, .title = a->title, .kind = rawValue(a->kind), .members = {}};
        const auto members = snapshot.membersByAlbumId.constFind(a->albumId);
        if (members != snapshot.membersByAlbumId.cend()) {
            album.members.reserve(members->size());
            // Members are not sorted here: their order is the album order and comes straight from
            // the snapshot. Keys that match no asset are carried over as well.
            for (const PhotoAlbumMember& m : *members) {
                album.members.append(m.assetKey);
            }
        }
        manifest.albums.append(std::move(album));
    }
    return manifest;
}

// The parameters are taken by value because the coroutine can be suspended at co_await, when
// references to the caller's objects might no longer be valid. The lambda may capture clientId by
// reference, since it lives in the coroutine's frame until the read is done.
QCoro::Task<PhotosManifest> PhotosManifest::build(std::shared_ptr<StateDB> stateDB, QString clientId,
                                                  QDateTime updatedAt) {
    // Everything is loaded within one read call, and sorting and copying wait until it has
    // finished.
    const PhotosManifestSnapshot snapshot = co_await stateDB->dbPool().read(
        [&](db::Connection& db) { return StateDB::loadPhotosManifestSnapshot(db, clientId); });
    co_return build(snapshot, clientId, updatedAt);
}

}  // namespace quillborn
