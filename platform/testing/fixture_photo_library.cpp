/*
 * Serves a photo library from lists and hashes that a test fills through AssetBuilder. Asset
 * records sit in assets_, while their bytes and injected faults sit in separate hashes under the
 * same "identifier/role" key, and readResource joins the three. The coroutines never suspend; a
 * failure is thrown inside them and reaches the caller when the task is awaited.
 */
#include "platform/testing/fixture_photo_library.h"

#include <algorithm>

namespace quillborn::platform::testing {

namespace {
// UTC keeps the value independent of the machine's time zone.
const QDateTime kFixtureDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
}

FixturePhotoLibrary::AssetBuilder& FixturePhotoLibrary::AssetBuilder::pairedVideo(const QString& filename,
                                                                                  const QByteArray& bytes) {
    return resource(PhotoResourceRole::pairedVideo, filename, bytes, QStringLiteral("com.apple.quicktime-movie"));
}

FixturePhotoLibrary::AssetBuilder& FixturePhotoLibrary::AssetBuilder::resource(PhotoResourceRole role,
                                                                               const QString& filename,
                                                                               const QByteArray& bytes,
                                                                               const QString& uniformTypeIdentifier) {
    // Each call appends an entry, but the bytes are stored per role: a second call with the same
    // role lists two resources that share the later bytes. The key uses the identifier as it is
    // now, so changing it afterwards through asset() would orphan the bytes.
    asset().resources.append({role, filename, uniformTypeIdentifier, 0});
    library_.bytes_.insert(key(asset().localIdentifier, role), bytes);
    return *this;
}

FixturePhotoLibrary::AssetBuilder& FixturePhotoLibrary::AssetBuilder::modified(const QDateTime& date) {
    asset().modificationDate = date;
    return *this;
}

FixturePhotoLibrary::AssetBuilder& FixturePhotoLibrary::AssetBuilder::created(std::optional<QDateTime> date) {
    asset().creationDate = std::move(date);
    return *this;
}

FixturePhotoLibrary::AssetBuilder& FixturePhotoLibrary::AssetBuilder::hidden() {
    asset().isHidden = true;
    return *this;
}

EnumeratedAsset& FixturePhotoLibrary::AssetBuilder::asset() {
    // Looked up by index on each call because appending may reallocate the list. Builders thus
    // survive later additions, but removing an earlier asset shifts the index.
    return library_.assets_[index_];
}

FixturePhotoLibrary::AssetBuilder FixturePhotoLibrary::addStill(const QString& localIdentifier, const QString& filename,
                                                                const QByteArray& bytes) {
    AssetBuilder builder = addEmpty(localIdentifier);
    builder.asset().mediaType = PhotoMediaType::image;
    builder.resource(PhotoResourceRole::original, filename, bytes, QStringLiteral("public.jpeg"));
    return builder;
}

FixturePhotoLibrary::AssetBuilder FixturePhotoLibrary::addEmpty(const QString& localIdentifier) {
    EnumeratedAsset asset;
    asset.localIdentifier = localIdentifier;
    asset.creationDate = kFixtureDate;
    asset.modificationDate = kFixtureDate;
    asset.pixelWidth = 4;
    asset.pixelHeight = 3;
    assets_.append(asset);
    return AssetBuilder(*this, assets_.size() - 1);
}

void FixturePhotoLibrary::removeAsset(const QString& localIdentifier) {
    // Bytes and faults stay behind; reads still answer assetNotFound, since readResource checks
    // this list first.
    assets_.removeIf([&](const EnumeratedAsset& asset) { return asset.localIdentifier == localIdentifier; });
}

PhotoReadFault& FixturePhotoLibrary::fault(const QString& localIdentifier, PhotoResourceRole role) {
    // Inserts a fault with default fields, which has no effect, when there is none yet. Set the
    // fields right away: a later insertion into the hash may invalidate the reference.
    return faults_[key(localIdentifier, role)];
}

QString FixturePhotoLibrary::key(const QString& localIdentifier, PhotoResourceRole role) {
    return localIdentifier + QLatin1Char('/') + rawValue(role);
}

QCoro::Task<QList<EnumeratedAlbum>> FixturePhotoLibrary::enumerateAlbums(CancellationToken cancel) {
    cancel.throwIfCancelled();
    co_return albums_;
}

QCoro::Task<QList<EnumeratedAsset>> FixturePhotoLibrary::enumerateAssets(bool includeHidden, CancellationToken cancel) {
    cancel.throwIfCancelled();
    // Limited access lists the same assets as full access; any other status throws.
    if (status != PhotoAuthorizationStatus::authorized && status != PhotoAuthorizationStatus::limited) {
        throw PhotoLibraryError::notAuthorized(status);
    }
    QList<EnumeratedAsset> listed;
    for (const EnumeratedAsset& asset : assets_) {
        if (includeHidden || !asset.isHidden) {
            listed.append(asset);
        }
    }
    co_return listed;
}

QCoro::Task<void> FixturePhotoLibrary::readResource(QString assetLocalIdentifier, PhotoResourceRole role,
                                                    bool allowsNetworkAccess, PhotoChunkSink chunk,
                                                    CancellationToken cancel) {
    const QString resourceKey = key(assetLocalIdentifier, role);
    // Recorded before any check, so cancelled and failing reads appear in `reads` too.
    reads.append(resourceKey);
    // Runs before the cancellation check and the fault lookup, so a hook can cancel this very read
    // or set a fault for it.
    if (beforeRead) {
        beforeRead(assetLocalIdentifier, role);
    }
    cancel.throwIfCancelled();
    const PhotoReadFault fault = faults_.value(resourceKey);
    const bool listed = std::any_of(assets_.cbegin(), assets_.cend(), [&](const EnumeratedAsset& asset) {
        return asset.localIdentifier == assetLocalIdentifier;
    });
    // The order decides which error wins: a missing asset, then a missing resource, then the cloud
    // fault.
    if (!listed || fault.vanishBeforeRead) {
        throw PhotoLibraryError::assetNotFound(assetLocalIdentifier);
    }
    if (!bytes_.contains(resourceKey)) {
        throw PhotoLibraryError::resourceNotFound(assetLocalIdentifier, role);
    }
    if (fault.cloudOnly && !allowsNetworkAccess) {
        throw PhotoLibraryError::cloudResourceUnavailable(assetLocalIdentifier, role);
    }
    const QByteArray bytes = bytes_.value(resourceKey);
    // With chunkSize 4, 11 bytes arrive as 4, 4 and 3. With failAfterBytes = 3 a single chunk of 3
    // arrives before readFailed, and with 0 none does. chunkSize must be positive, or the loop
    // would not advance.
    const qint64 limit = fault.failAfterBytes.value_or(bytes.size());
    for (qint64 offset = 0; offset < std::min<qint64>(limit, bytes.size()); offset += chunkSize) {
        cancel.throwIfCancelled();
        chunk(
            QByteArrayView(bytes).sliced(offset, std::min(chunkSize, std::min<qint64>(limit, bytes.size()) - offset)));
    }
    // Tests whether the fault is set, not whether bytes were held back, so a limit beyond the
    // resource's size delivers everything and still fails.
    if (fault.failAfterBytes) {
        throw PhotoLibraryError::readFailed(QStringLiteral("the read stopped after %1 bytes").arg(limit));
    }
    // The only coroutine keyword in this body; without it the function would not be a coroutine.
    co_return;
}

}  // namespace quillborn::platform::testing
