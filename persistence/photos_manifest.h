#pragma once

// The Photos manifest: the one JSON file on the server, next to the reserved
// Photos folder, that ties the content-addressed resource files back to
// assets, roles, file names and albums. It is read back long after it was
// written, possibly by another implementation, so its bytes are fixed:
// compact, keys in byte order, every "/" written as "\/", optional fields
// left out (never null), dates as yyyy-MM-ddTHH:mm:ssZ with any fraction
// dropped, `dur` in the shortest form that reads back ("inf", "-inf" and
// "nan" as strings).
//
// build() reads one client's Photos tables into a manifest, deterministically:
// the same rows give the same content hash whatever `updatedAt` is.
// parseAndValidate() turns downloaded bytes into content the restore can
// trust, refusing the whole file or dropping entries with a warning each.

#include "core/case_error.h"
#include "persistence/photos_records.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quillborn {

class StateDB;

enum class PhotosManifestValidationErrorCase {
    tooLarge,
    unsupportedVersion,
    clientIdMismatch,
    tooManyAssets,
    undecodable
};

class PhotosManifestValidationError
    : public CaseError<PhotosManifestValidationError, PhotosManifestValidationErrorCase> {
public:
    static PhotosManifestValidationError tooLarge(qint64 bytes, qint64 cap);
    static PhotosManifestValidationError unsupportedVersion(qint64 version);
    static PhotosManifestValidationError clientIdMismatch(QString expected, QString found);
    static PhotosManifestValidationError tooManyAssets(qint64 count, qint64 cap);
    static PhotosManifestValidationError undecodable();

    // tooLarge: bytes and cap; tooManyAssets: count and cap; unsupportedVersion: the version in first.
    qint64 first() const { return first_; }
    qint64 second() const { return second_; }
    const QString& expected() const { return expected_; }
    const QString& found() const { return found_; }

    QString description() const;

    friend bool operator==(const PhotosManifestValidationError& a, const PhotosManifestValidationError& b) {
        return a.kind() == b.kind() && a.first_ == b.first_ && a.second_ == b.second_ && a.expected_ == b.expected_
               && a.found_ == b.found_;
    }

private:
    PhotosManifestValidationError(Case c, qint64 first, qint64 second, QString expected, QString found);

    qint64 first_ = 0;
    qint64 second_ = 0;
    QString expected_;
    QString found_;
};

struct PhotosManifest {
    // One stored file of an asset.
    struct Resource {
        QString role;
        QString sp;  // server path, "/.quillborn-photos/" + the server file name
        std::optional<QString> h;
        std::optional<QString> fn;
        std::optional<QString> uti;
        qint64 sz = 0;

        friend bool operator==(const Resource&, const Resource&) = default;
    };

    struct Asset {
        QString k;
        QString mt;
        qint64 sub = 0;
        std::optional<QDateTime> cd;
        std::optional<QDateTime> md;
        qint64 w = 0;
        qint64 h = 0;
        double dur = 0;
        bool fav = false;
        bool hid = false;
        std::optional<QString> fn;
        QList<Resource> res;

        friend bool operator==(const Asset&, const Asset&) = default;
    };

    struct Album {
        QString id;
        std::optional<QString> p;
        QString title;
        QString kind;
        QStringList members;  // asset keys, in album order

        friend bool operator==(const Album&, const Album&) = default;
    };

    struct Validated {
        QList<Asset> assets;  // kept, in document order
        QList<Album> albums;  // kept, in document order
        QStringList warnings;

        friend bool operator==(const Validated&, const Validated&) = default;
    };

    using ValidationError = PhotosManifestValidationError;
    using ValidationResult = std::variant<Validated, ValidationError>;

    static constexpr qint64 currentVersion = 1;
    static const QString filenamePrefix;  // ".quillborn-photos-manifest."
    static constexpr qint64 defaultMaxAssets = 2000000;
    // A generous bound on one asset's share of the file (an asset with four
    // resources and a few album listings is about 1.5 KiB), so that a library
    // at the asset cap still fits under the byte cap.
    static constexpr qint64 maxBytesPerAsset = 2048;
    static constexpr qint64 defaultMaxBytes = defaultMaxAssets * maxBytesPerAsset;

    qint64 version = currentVersion;
    QString clientId;
    QDateTime updatedAt;
    QList<Asset> assets;
    QList<Album> albums;

    friend bool operator==(const PhotosManifest&, const PhotosManifest&) = default;

    static QString filename(const QString& clientId);

    // The file's bytes. Throws json::EncodeError (a text that has no UTF-8
    // form, an invalid date).
    QByteArray serialized() const;
    // The payload (version, assets, albums) as the file writes it; what the
    // content hash covers.
    QByteArray serializedPayload() const;
    // 64 lower-case hex digits of the SHA-256 of the payload bytes; the
    // SHA-256 of no bytes when the payload cannot be encoded.
    QString contentHash() const;

    // Assets by key, their uploaded resources by role text, albums by id,
    // members in position order.
    static PhotosManifest build(const PhotosManifestSnapshot& snapshot, const QString& clientId,
                                const QDateTime& updatedAt);
    // The same from one read of the state database.
    static QCoro::Task<PhotosManifest> build(std::shared_ptr<StateDB> stateDB, QString clientId, QDateTime updatedAt);

    // Never throws.
    static ValidationResult parseAndValidate(const QByteArray& bytes, const QString& expectedClientId,
                                             qint64 maxBytes = defaultMaxBytes, qint64 maxAssets = defaultMaxAssets);
};

}  // namespace quillborn
