#include "persistence/photos_manifest_writer.h"

#include "persistence/state_db.h"

namespace quillborn {

PhotosManifestWriter::PhotosManifestWriter(StateDB& stateDB, PhotosManifestUploading& uploader, QString clientId,
                                           qint64 readerByteCap)
    : stateDB_(stateDB),
      uploader_(uploader),
      clientId_(std::move(clientId)),
      readerByteCap_(readerByteCap),
      log_(log::kLibrarySubsystem, QStringLiteral("PhotosManifest")) {}

QCoro::Task<PhotosManifestWriter::Outcome> PhotosManifestWriter::writeIfChanged(QDateTime now) {
    const QString clientId = clientId_;
    const PhotosManifest manifest = co_await PhotosManifest::build(stateDB_, clientId, now);
    const QString hash = manifest.contentHash();
    const std::optional<PhotoManifestGeneration> latest = co_await stateDB_.latestPhotoManifestGeneration(clientId);
    if (latest && latest->payloadHash == hash) {
        log_.debug(QStringLiteral("Photos manifest unchanged (hash %1) — skipping upload"), {log::pub(hash)});
        co_return Outcome::unchanged();
    }

    const QByteArray data = manifest.serialized();
    if (data.size() > readerByteCap_) {
        log_.error(QStringLiteral("Photos manifest is %1 bytes, over the %2 bytes a restore reads; uploading it "
                                  "anyway"),
                   {log::pub(qint64(data.size())), log::pub(readerByteCap_)});
    }
    const QString name = PhotosManifest::filename(clientId);
    co_await uploader_.uploadManifest(name, data);

    const qint64 generation = latest ? latest->generation + 1 : 1;
    const qint64 assetCount = manifest.assets.size();
    const qint64 albumCount = manifest.albums.size();
    PhotoManifestGeneration row{.id = std::nullopt,
                                .clientId = clientId,
                                .generation = generation,
                                .payloadHash = hash,
                                .assetCount = assetCount,
                                .albumCount = albumCount,
                                .createdAt = now};
    co_await stateDB_.recordPhotoManifestGeneration(row);
    log_.info(QStringLiteral("Photos manifest gen %1 uploaded — %2 assets, %3 albums"),
              {log::pub(generation), log::pub(assetCount), log::pub(albumCount)});
    co_return Outcome::wrote(generation, assetCount, albumCount);
}

}  // namespace quillborn
