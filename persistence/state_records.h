#pragma once

// The value records of the state database's backup tables. Each field maps to
// the column of the same name (storage forms: persistence/sql_values.h).
// Records are plain aggregates: build them with designated initializers in
// field order; optional fields left out are absent.

#include "persistence/connection.h"

#include <SQLiteCpp/Statement.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace quillborn {

enum class LifecycleState { active, paused, removedPendingRetention };

// The stored text of a case ("active", "paused", "removedPendingRetention").
QString rawValue(LifecycleState state);
// The case whose stored text equals `text` exactly; nothing otherwise.
std::optional<LifecycleState> lifecycleStateFromRaw(const QString& text);

// One item of the server listing of a backup client (key: id).
struct StoredItem {
    static constexpr const char* databaseTableName = "stored_items";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* parentId = "parentId";
        static constexpr const char* name = "name";
        static constexpr const char* serverPath = "serverPath";
        static constexpr const char* size = "size";
        static constexpr const char* modified = "modified";
        static constexpr const char* isFolder = "isFolder";
        static constexpr const char* clientId = "clientId";
    };

    QString id;
    QString parentId;
    QString name;
    QString serverPath;
    qint64 size = 0;
    QString modified;
    bool isFolder = false;
    QString clientId;

    static StoredItem fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void update(db::Connection& db) const;
    void deleteByKey(db::Connection& db) const;

    friend bool operator==(const StoredItem&, const StoredItem&) = default;
};

// One local folder selected for backup (key: clientId, localPath).
struct SelectionPath {
    using LifecycleState = quillborn::LifecycleState;
    static constexpr const char* databaseTableName = "selection_paths";
    struct Columns {
        static constexpr const char* localPath = "localPath";
        static constexpr const char* clientId = "clientId";
        static constexpr const char* addedAt = "addedAt";
        static constexpr const char* serverRootName = "serverRootName";
        static constexpr const char* bookmarkData = "bookmarkData";
        static constexpr const char* state = "state";
        static constexpr const char* stateChangedAt = "stateChangedAt";
    };

    QString localPath;
    QString clientId;
    QDateTime addedAt;
    QString serverRootName;
    std::optional<QByteArray> bookmarkData;
    LifecycleState state = LifecycleState::active;
    std::optional<QDateTime> stateChangedAt;

    static SelectionPath fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void update(db::Connection& db) const;
    void deleteByKey(db::Connection& db) const;

    friend bool operator==(const SelectionPath&, const SelectionPath&) = default;
};

// A local path and the server-safe path that stands for it
// (key: clientId, originalPath; clientId, translatedPath is unique too).
struct PathTranslation {
    static constexpr const char* databaseTableName = "path_translations";
    struct Columns {
        static constexpr const char* originalPath = "originalPath";
        static constexpr const char* translatedPath = "translatedPath";
        static constexpr const char* clientId = "clientId";
    };

    QString originalPath;
    QString translatedPath;
    QString clientId;

    static PathTranslation fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void update(db::Connection& db) const;
    void deleteByKey(db::Connection& db) const;

    friend bool operator==(const PathTranslation&, const PathTranslation&) = default;
};

// A server item to delete once the retention period has passed (key: serverId).
struct DeferredDeletion {
    static constexpr const char* databaseTableName = "deferred_deletions";
    struct Columns {
        static constexpr const char* serverId = "serverId";
        static constexpr const char* serverPath = "serverPath";
        static constexpr const char* isFolder = "isFolder";
        static constexpr const char* clientId = "clientId";
        static constexpr const char* markedAt = "markedAt";
    };

    QString serverId;
    QString serverPath;
    bool isFolder = false;
    QString clientId;
    QDateTime markedAt;

    static DeferredDeletion fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void update(db::Connection& db) const;
    void deleteByKey(db::Connection& db) const;

    friend bool operator==(const DeferredDeletion&, const DeferredDeletion&) = default;
};

// One unit of server work of a backup run (key: id, assigned on insert).
struct BackupEvent {
    enum class Kind { createFolder, uploadFile, moveFile };
    enum class Status { pending, inProgress, done, failed };

    static constexpr const char* databaseTableName = "events";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* kind = "kind";
        static constexpr const char* status = "status";
        static constexpr const char* localPath = "localPath";
        static constexpr const char* parentId = "parentId";
        static constexpr const char* name = "name";
        static constexpr const char* serverId = "serverId";
        static constexpr const char* serverPath = "serverPath";
        static constexpr const char* sourceServerPath = "sourceServerPath";
        static constexpr const char* expectedSha256 = "expectedSha256";
        static constexpr const char* expectedSize = "expectedSize";
        static constexpr const char* clientId = "clientId";
        static constexpr const char* depth = "depth";
        static constexpr const char* lastError = "lastError";
        static constexpr const char* createdAt = "createdAt";
        static constexpr const char* updatedAt = "updatedAt";
    };

    std::optional<qint64> id;
    Kind kind = Kind::createFolder;
    Status status = Status::pending;
    QString localPath;
    std::optional<QString> parentId;
    QString name;
    std::optional<QString> serverId;
    std::optional<QString> serverPath;
    std::optional<QString> sourceServerPath;
    std::optional<QByteArray> expectedSha256;
    std::optional<qint64> expectedSize;
    QString clientId;
    qint64 depth = 0;
    std::optional<QString> lastError;
    QDateTime createdAt;
    QDateTime updatedAt;

    static BackupEvent fromRow(const SQLite::Statement& row);
    // Every column, in the order fromListedColumns reads them by position:
    // for a statement run once per file, whose names need no look-up.
    static constexpr const char* listedColumns =
        "id, kind, status, localPath, parentId, name, serverId, serverPath, sourceServerPath, expectedSha256, "
        "expectedSize, clientId, depth, lastError, createdAt, updatedAt";
    static BackupEvent fromListedColumns(const SQLite::Statement& row);
    // Inserts the event; a present id is written as given (and fails when
    // taken), an absent one is assigned by the database and stored in `id`.
    void insert(db::Connection& db);
    void update(db::Connection& db) const;
    void deleteByKey(db::Connection& db) const;

    friend bool operator==(const BackupEvent&, const BackupEvent&) = default;
};

// Stored texts: "createFolder", "uploadFile", "moveFile"; "pending",
// "in_progress", "done", "failed".
QString rawValue(BackupEvent::Kind kind);
QString rawValue(BackupEvent::Status status);
std::optional<BackupEvent::Kind> backupEventKindFromRaw(const QString& text);
std::optional<BackupEvent::Status> backupEventStatusFromRaw(const QString& text);

}  // namespace quillborn
