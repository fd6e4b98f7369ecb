// The album capture at the end of a Photos pass: the library's albums and
// folders become album rows, and each album's members are stored as asset
// keys in the album's order. Members whose asset has no key yet are left out
// and counted; albums gone from the library keep their rows.

#include "persistence/photos_pass_store.h"
#include "photos/photos_backup_coordinator.h"
#include "photos/photos_backup_pass.h"

namespace quillborn {

QCoro::Task<void> PhotosBackupCoordinator::captureAlbums(Pass& pass) {
    const QList<platform::EnumeratedAlbum> albums = co_await library_->enumerateAlbums(pass.cancel);
    if (albums.isEmpty()) {
        co_return;
    }
    QList<PhotoAlbum> rows;
    rows.reserve(albums.size());
    for (const platform::EnumeratedAlbum& album : albums) {
        rows.append({album.albumId, clientId_, album.parentAlbumId, album.title, album.kind});
    }
    co_await stateDB_->upsertPhotoAlbums(rows);
    pass.summary.albumsPersisted = albums.size();

    for (const platform::EnumeratedAlbum& album : albums) {
        QList<PhotoAlbumMember> members;
        QSet<QString> taken;
        for (const QString& localIdentifier : album.assetLocalIdentifiers) {
            const auto key = pass.assetKeysByLocalIdentifier.constFind(localIdentifier);
            if (key == pass.assetKeysByLocalIdentifier.cend()) {
                ++pass.summary.droppedAlbumMembers;
                continue;
            }
            if (taken.contains(*key)) {
                continue;
            }
            taken.insert(*key);
            members.append({clientId_, album.albumId, *key, members.size()});
        }
        const QString albumId = album.albumId;
        co_await stateDB_->replaceAlbumMembers(clientId_, albumId, members);
    }
}

}  // namespace quillborn
