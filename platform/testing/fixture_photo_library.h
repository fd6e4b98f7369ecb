#pragma once

// A photo library described in a few lines, with faults to inject:
//
//   FixturePhotoLibrary library;
//   library.addStill("A", "IMG_1.JPG", "same bytes");
//   library.addStill("B", "IMG_2.JPG", "same bytes").pairedVideo("IMG_2.MOV", "video bytes");
//   library.fault("B", PhotoResourceRole::pairedVideo).failAfterBytes = 3;
//
// Reads deliver the bytes in chunks of `chunkSize` on the calling thread.

#include "platform/photo_library.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <functional>
#include <optional>

namespace quillborn::platform::testing {

struct PhotoReadFault {
    bool cloudOnly = false;                // only without network access: cloudResourceUnavailable
    std::optional<qint64> failAfterBytes;  // delivers that many bytes, then readFailed
    bool vanishBeforeRead = false;         // assetNotFound, nothing delivered
};

class FixturePhotoLibrary final : public PhotoLibraryEnumerating {
public:
    class AssetBuilder {
    public:
        AssetBuilder& pairedVideo(const QString& filename, const QByteArray& bytes);
        AssetBuilder& resource(PhotoResourceRole role, const QString& filename, const QByteArray& bytes,
                               const QString& uniformTypeIdentifier = QStringLiteral("public.data"));
        AssetBuilder& modified(const QDateTime& date);
        AssetBuilder& created(std::optional<QDateTime> date);
        AssetBuilder& hidden();
        EnumeratedAsset& asset();

    private:
        friend class FixturePhotoLibrary;
        AssetBuilder(FixturePhotoLibrary& library, qsizetype index) : library_(library), index_(index) {}
        FixturePhotoLibrary& library_;
        qsizetype index_;
    };

    // An image asset with an `original` resource ("public.jpeg"), 4x3 pixels,
    // created and modified at a fixed date.
    AssetBuilder addStill(const QString& localIdentifier, const QString& filename, const QByteArray& bytes);
    // An asset with no resource at all.
    AssetBuilder addEmpty(const QString& localIdentifier);
    void removeAsset(const QString& localIdentifier);
    void addAlbum(EnumeratedAlbum album) { albums_.append(std::move(album)); }

    PhotoReadFault& fault(const QString& localIdentifier, PhotoResourceRole role);
    void clearFaults() { faults_.clear(); }

    PhotoAuthorizationStatus status = PhotoAuthorizationStatus::authorized;
    qint64 chunkSize = 4;
    // Called before each read with the asset and role (to cancel mid-pass).
    std::function<void(const QString&, PhotoResourceRole)> beforeRead;
    // Reads done, as "localIdentifier/role".
    QStringList reads;

    PhotoAuthorizationStatus authorizationStatus() const override { return status; }
    QCoro::Task<QList<EnumeratedAlbum>> enumerateAlbums(CancellationToken cancel) override;
    QCoro::Task<QList<EnumeratedAsset>> enumerateAssets(bool includeHidden, CancellationToken cancel) override;
    QCoro::Task<void> readResource(QString assetLocalIdentifier, PhotoResourceRole role, bool allowsNetworkAccess,
                                   PhotoChunkSink chunk, CancellationToken cancel) override;

private:
    static QString key(const QString& localIdentifier, PhotoResourceRole role);

    QList<EnumeratedAsset> assets_;
    QHash<QString, QByteArray> bytes_;
    QHash<QString, PhotoReadFault> faults_;
    QList<EnumeratedAlbum> albums_;
};

}  // namespace quillborn::platform::testing
