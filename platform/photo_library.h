#pragma once

// The photo library as the Photos backup reads it: an authorization status,
// the assets with their resources, the albums and folders, and a streamed
// read of one resource's bytes. FolderPhotoLibrary implements it over a
// folder of photo files; tests use a fixture library (testing/).

#include "core/cancellation.h"
#include "core/case_error.h"
#include "core/photo_kinds.h"

#include <qcoro/qcorotask.h>

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace quillborn::platform {

enum class PhotoAuthorizationStatus { notDetermined, restricted, denied, authorized, limited };

QString rawValue(PhotoAuthorizationStatus status);
// Exactly the five case names; anything else gives nothing.
std::optional<PhotoAuthorizationStatus> photoAuthorizationStatusFromRaw(const QString& text);

struct EnumeratedResource {
    PhotoResourceRole role = PhotoResourceRole::original;
    std::optional<QString> originalFilename;
    std::optional<QString> uniformTypeIdentifier;
    qint64 estimatedSize = 0;

    friend bool operator==(const EnumeratedResource&, const EnumeratedResource&) = default;
};

struct EnumeratedAsset {
    QString localIdentifier;
    PhotoMediaType mediaType = PhotoMediaType::unknown;
    qint64 mediaSubtypes = 0;
    std::optional<QDateTime> creationDate;
    std::optional<QDateTime> modificationDate;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    double durationSeconds = 0;
    bool isFavorite = false;
    bool isHidden = false;
    QList<EnumeratedResource> resources;

    // The first `original`, else the first `video`, else the first resource.
    std::optional<EnumeratedResource> primaryResource() const;

    friend bool operator==(const EnumeratedAsset&, const EnumeratedAsset&) = default;
};

struct EnumeratedAlbum {
    QString albumId;
    std::optional<QString> parentAlbumId;  // absent at the top level
    QString title;
    PhotoAlbumKind kind = PhotoAlbumKind::userAlbum;
    QStringList assetLocalIdentifiers;  // always empty for a folder

    friend bool operator==(const EnumeratedAlbum&, const EnumeratedAlbum&) = default;
};

enum class PhotoLibraryErrorKind {
    notAuthorized,
    assetNotFound,
    resourceNotFound,
    cloudResourceUnavailable,
    readFailed
};

class PhotoLibraryError : public CaseError<PhotoLibraryError, PhotoLibraryErrorKind> {
public:
    using Kind = PhotoLibraryErrorKind;

    static PhotoLibraryError notAuthorized(PhotoAuthorizationStatus status);
    static PhotoLibraryError assetNotFound(QString localIdentifier);
    static PhotoLibraryError resourceNotFound(QString localIdentifier, PhotoResourceRole role);
    static PhotoLibraryError cloudResourceUnavailable(QString localIdentifier, PhotoResourceRole role);
    static PhotoLibraryError readFailed(QString message);

    PhotoAuthorizationStatus status() const { return status_; }  // notAuthorized
    const QString& localIdentifier() const { return text_; }     // asset, resource, cloud cases
    const QString& message() const { return text_; }             // readFailed
    PhotoResourceRole role() const { return role_; }             // resource, cloud cases

    // The case name and its values in parentheses:
    // "resourceNotFound(localIdentifier: a/b.jpg, role: pairedVideo)".
    QString description() const;

    friend bool operator==(const PhotoLibraryError& a, const PhotoLibraryError& b) {
        return a.kind() == b.kind() && a.status_ == b.status_ && a.text_ == b.text_ && a.role_ == b.role_;
    }

private:
    PhotoLibraryError(Kind kind, QString text, PhotoAuthorizationStatus status, PhotoResourceRole role);

    QString text_;
    PhotoAuthorizationStatus status_;
    PhotoResourceRole role_;
};

// Receives one delivered buffer of a resource. May be called on a thread of
// the library's own; the bytes are valid only during the call.
using PhotoChunkSink = std::function<void(QByteArrayView)>;

class PhotoLibraryEnumerating {
public:
    virtual ~PhotoLibraryEnumerating() = default;

    virtual PhotoAuthorizationStatus authorizationStatus() const = 0;
    virtual QCoro::Task<QList<EnumeratedAlbum>> enumerateAlbums(CancellationToken cancel) = 0;
    // Fails with notAuthorized unless the status is authorized or limited.
    virtual QCoro::Task<QList<EnumeratedAsset>> enumerateAssets(bool includeHidden, CancellationToken cancel) = 0;
    // Calls `chunk` once per buffer in order and returns after the last one;
    // `chunk` is never called once this has returned or thrown. Fails with
    // PhotoLibraryError (assetNotFound, resourceNotFound,
    // cloudResourceUnavailable, readFailed) or CancelledError.
    virtual QCoro::Task<void> readResource(QString assetLocalIdentifier, PhotoResourceRole role,
                                           bool allowsNetworkAccess, PhotoChunkSink chunk,
                                           CancellationToken cancel) = 0;
};

}  // namespace quillborn::platform
