/*
 * Each call makes at most one upload and one new generation row. It builds the manifest, compares
 * its hash with the latest row for the client, and stops there if they match. Otherwise it encodes
 * the file, uploads it under a name derived from the client id, and then records the row that the
 * next call will compare against.
 */
#include "persistence/photos_manifest_writer.h"

#include "persistence/state_db.h"

namespace quillborn {

PhotosManifestWriter::PhotosManifestWriter(std::shared_ptr<StateDB> stateDB,
                                           std::shared_ptr<PhotosManifestUploading> uploader, QString clientId,
                                           qint64 readerByteCap)
    : stateDB_(std::move(stateDB)),
      uploader_(std::move(uploader)),
      clientId_(std::move(clientId)),
      readerByteCap_(readerByteCap),
      log_(log::kLibrarySubsystem, QStringLiteral("PhotosManifest")) {}

QCoro::Task<PhotosManifestWriter::Outcome> PhotosManifestWriter::writeIfChanged(QDateTime now) {
    // Code after the first co_await has to use these locals, not the members, because they live in
    // the coroutine frame.
    const std::shared_ptr<StateDB> stateDB = stateDB_;
    const std::shared_ptr<PhotosManifestUploading> uploader = uploader_;
    const QString clientId = clientId_;
    const qint64 readerByteCap = readerByteCap_;
    const log::Logger log = log_;
    const PhotosManifest manifest = co_await PhotosManifest::build(stateDB, clientId, now);
    const QString hash = manifest.contentHash();
    const std::optional<PhotoManifestGeneration> latest = co_await stateDB->latestPhotoManifestGeneration(clientId);
    if (latest && latest->payloadHash == hash) {
        log.debug(QStringLiteral("Photos manifest unchanged (hash %1) — skipping upload"), {log::pub(hash)});
        co_return Outcome::unchanged();
    }

    const QByteArray data = manifest.serialized();
    // The cap decides nothing but the log line; the upload below happens either way.
    if (data.size() > readerByteCap) {
        log.error(QStringLiteral("Photos manifest is %1 bytes, over the %2 bytes a restore reads; uploading it "
                                 "anyway"),
                  {log::pub(qint64(data.size())), log::pub(readerByteCap)});
    }
    const QString name = PhotosManifest::filename(clientId);
    co_await uploader->uploadManifest(name, data);

    // Numbers run per client: after 4 comes 5, and a client without a row starts at 1.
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
    // Recorded after the upload, so that a failed upload leaves no matching hash and the next call
    // tries again.
    co_await stateDB->recordPhotoManifestGeneration(row);
    log.info(QStringLiteral("Photos manifest gen %1 uploaded — %2 assets, %3 albums"),
             {log::pub(generation), log::pub(assetCount), log::pub(albumCount)});
    co_return Outcome::wrote(generation, assetCount, albumCount);
}

}  // namespace quillborn
