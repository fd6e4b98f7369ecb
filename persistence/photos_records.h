#pragma once

// The Photos records, one per "photos_" table, with their row mapping: each
// field in the column of its name, enumerations as their raw text, absent
// optionals as NULL, dates in the state database's one stored form
// (persistence/stored_date.h). Reading a row that does not fit fails with
// db::RowDecodingError; nothing is substituted.
//
// save() is the one rule every upsert uses: UPDATE every non-key column of
// the row with the record's key, and INSERT the whole record when no row
// changed. insert() never replaces: an existing key is a constraint error.

#include "core/photo_kinds.h"
#include "persistence/connection.h"

#include <SQLiteCpp/Statement.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace quillborn {

struct PhotoAsset {
    static constexpr const char* databaseTableName = "photos_assets";

    QString assetKey;
    QString clientId;
    std::optional<QString> localIdentifier;
    PhotoMediaType mediaType = PhotoMediaType::unknown;
    qint64 mediaSubtypes = 0;
    std::optional<QDateTime> creationDate;
    std::optional<QDateTime> modificationDate;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    double durationSeconds = 0.0;
    bool isFavorite = false;
    bool isHidden = false;
    std::optional<QString> originalFilename;

    static PhotoAsset fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void save(db::Connection& db) const;

    friend bool operator==(const PhotoAsset&, const PhotoAsset&) = default;
};

struct PhotoResource {
    static constexpr const char* databaseTableName = "photos_resources";

    QString clientId;
    QString assetKey;
    PhotoResourceRole role = PhotoResourceRole::original;
    std::optional<QString> contentHash;
    std::optional<QString> originalFilename;
    std::optional<QString> uniformTypeIdentifier;
    qint64 size = 0;
    std::optional<QString> serverPath;
    std::optional<QString> serverId;
    std::optional<QDateTime> uploadedAt;

    static PhotoResource fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void save(db::Connection& db) const;

    friend bool operator==(const PhotoResource&, const PhotoResource&) = default;
};

struct PhotoAlbum {
    using Kind = PhotoAlbumKind;
    static constexpr const char* databaseTableName = "photos_albums";

    QString albumId;
    QString clientId;
    std::optional<QString> parentAlbumId;
    QString title;
    Kind kind = Kind::userAlbum;

    static PhotoAlbum fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void save(db::Connection& db) const;

    friend bool operator==(const PhotoAlbum&, const PhotoAlbum&) = default;
};

struct PhotoAlbumMember {
    static constexpr const char* databaseTableName = "photos_album_members";

    QString clientId;
    QString albumId;
    QString assetKey;
    qint64 position = 0;

    static PhotoAlbumMember fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    // Skips a member whose key is already present; returns whether it was inserted.
    bool insertUnlessPresent(db::Connection& db) const;

    friend bool operator==(const PhotoAlbumMember&, const PhotoAlbumMember&) = default;
};

// One Photos manifest uploaded for a client (id assigned on insert).
struct PhotoManifestGeneration {
    static constexpr const char* databaseTableName = "photos_manifest_generations";

    std::optional<qint64> id;
    QString clientId;
    qint64 generation = 0;
    QString payloadHash;
    qint64 assetCount = 0;
    qint64 albumCount = 0;
    QDateTime createdAt;

    static PhotoManifestGeneration fromRow(const SQLite::Statement& row);
    // Plain insert; sets `id` to the new row's identifier when it was absent.
    void insert(db::Connection& db);

    friend bool operator==(const PhotoManifestGeneration&, const PhotoManifestGeneration&) = default;
};

// The asset key a library local identifier was last stored under.
struct PhotoAssetLocalId {
    static constexpr const char* databaseTableName = "photos_asset_localids";

    QString clientId;
    QString localIdentifier;
    QString assetKey;
    std::optional<QDateTime> modificationDate;

    static PhotoAssetLocalId fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void save(db::Connection& db) const;

    friend bool operator==(const PhotoAssetLocalId&, const PhotoAssetLocalId&) = default;
};

// An asset that failed in a Photos pass and has not been stored whole since.
struct PhotoFailedAsset {
    static constexpr const char* databaseTableName = "photos_failed_assets";

    QString clientId;
    QString localIdentifier;
    std::optional<QString> originalFilename;
    QString kind;  // "readFailed", "uploadFailed" or "resourceFailed"; free text in the table
    QString errorDescription;
    QDateTime firstFailedAt;
    QDateTime lastFailedAt;
    qint64 consecutivePasses = 0;

    static PhotoFailedAsset fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void save(db::Connection& db) const;

    friend bool operator==(const PhotoFailedAsset&, const PhotoFailedAsset&) = default;
};

// An asset skipped because its bytes are only in the cloud.
struct PhotoCloudOnlySkip {
    static constexpr const char* databaseTableName = "photos_cloudonly_skips";

    QString clientId;
    QString localIdentifier;
    std::optional<QDateTime> modificationDate;
    QString icloudMode;  // raw text of the iCloud mode in force
    QDateTime lastSkippedAt;

    static PhotoCloudOnlySkip fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void save(db::Connection& db) const;

    friend bool operator==(const PhotoCloudOnlySkip&, const PhotoCloudOnlySkip&) = default;
};

// The reuse test for every local identifier of a client, from one read: what
// a pass over a library asks asset by asset, at the cost of one query. An
// answer is the one StateDB::reusablePhotoAssetKey would give while no asset
// of that identifier has been saved since the index was read.
struct PhotoReuseIndex {
    struct Entry {
        QString assetKey;
        std::optional<QDateTime> modificationDate;
        qint64 resourceCount = 0;
        qint64 uploadedCount = 0;
    };
    QHash<QString, Entry> byLocalIdentifier;

    std::optional<QString> reusableKey(const QString& localIdentifier,
                                       const std::optional<QDateTime>& modificationDate) const;
};

// One read of a client's Photos tables.
struct PhotosManifestSnapshot {
    QList<PhotoAsset> assets;
    QHash<QString, QList<PhotoResource>> resourcesByAssetKey;
    QList<PhotoAlbum> albums;
    // Members of each album in ascending position.
    QHash<QString, QList<PhotoAlbumMember>> membersByAlbumId;
};

}  // namespace quillborn
