/*
 * Opens and migrates the state database, then serves client wipes and key-value settings from it.
 * The constructor finishes the migrations before any method can run, and from then on access goes
 * through pool_, with reads and writes passed as lambdas to awaited calls. The helpers that take a
 * db::Connection do no scheduling of their own, so several can share one write. Client wipes build
 * on one another: clearOtherAccountsLocalState finds the ids, deleteLocalBackupStateForClient
 * guards each one, and deleteLocalBackupState deletes the rows.
 */
#include "persistence/state_db.h"

#include "persistence/database.h"
#include "persistence/migrator.h"
#include "persistence/state_db_migrations.h"

#include <QDir>
#include <stdexcept>

namespace quillborn {
namespace {

// The Photos tables a wipe of one client clears; while any of them still
// holds rows of another client, the account-wide Photos keys stay.
const QStringList& wipedPhotosTables() {
    static const QStringList tables = {"photos_assets",
                                       "photos_resources",
                                       "photos_albums",
                                       "photos_album_members",
                                       "photos_asset_presence",
                                       "photos_asset_localids",
                                       "photos_manifest_generations"};
    return tables;
}

// deleteLocalBackupState clears this longer list. deleteAllForClient works from the shorter one
// and leaves rows in the two tables added here.
const QStringList& allPhotosTables() {
    static const QStringList tables =
        wipedPhotosTables() + QStringList{"photos_cloudonly_skips", "photos_failed_assets"};
    return tables;
}

// Both wipes bind exactly ownKeys[0] and ownKeys[1], so a key added here must also be added to
// their two statements. For client "C1" the second key is "photosFolderId.C1".
QStringList perClientSettingKeys(const QString& clientId) {
    return {QStringLiteral("translationsSidecarContentHash.") + clientId, QStringLiteral("photosFolderId.") + clientId};
}

void deleteSettings(db::Connection& db, const QStringList& keys) {
    for (const QString& key : keys) {
        db.execute("DELETE FROM user_settings WHERE key = ?", key);
    }
}

// These two keys carry no client id and so are shared by all clients in the database, unlike those
// of perClientSettingKeys.
const QString kLastTrustedCountKey = QStringLiteral("photos.lastTrustedCount");
const QString kLastRunAtKey = QStringLiteral("photos.lastRunAt");

// SQL parameters cannot stand for a table name, so it is joined into the statement and must come
// from the fixed lists in this file; the client id is bound.
void deleteClientRows(db::Connection& db, const QString& table, const QString& clientId) {
    db.execute("DELETE FROM " + table.toStdString() + " WHERE clientId = ?", clientId);
}

bool foldedEqual(const QString& a, const QString& b) {
    // Qt's case-insensitive comparison folds case per Unicode, not only ASCII.
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---- CleanupError -----------------------------------------------------------

StateDB::CleanupError::CleanupError(Case kind, QString clientId) : CaseError(kind), clientId_(std::move(clientId)) {
    // Called from the body because clientId_, which description() puts in its text, is not yet set
    // while the base constructor runs.
    describe();
}

QString StateDB::CleanupError::description() const {
    // Every kind other than emptyClientId gets the active-client text below, so a new case needs
    // its own branch.
    if (kind() == Case::emptyClientId) {
        return QStringLiteral("refusing to delete local state: empty client identifier");
    }
    return QStringLiteral("refusing to delete the local state of the active client ") + clientId_;
}

StateDB::CleanupError StateDB::CleanupError::refusingToDeleteActiveClient(QString clientId) {
    return CleanupError(Case::refusingToDeleteActiveClient, std::move(clientId));
}

StateDB::CleanupError StateDB::CleanupError::emptyClientId() {
    return CleanupError(Case::emptyClientId, {});
}

// ---- Opening ----------------------------------------------------------------

const QStringList& StateDB::cleanupScopedTables() {
    // The list has two uses: these tables are wiped for a client, and they are where
    // clientIdsInCleanupScopedTables looks for ids. A client with rows only in, say,
    // path_translations is not found by that search.
    static const QStringList tables = {"stored_items", "selection_paths", "deferred_deletions", "events",
                                       "upload_evidence"};
    return tables;
}

QString StateDB::defaultURL(const QString& dataRoot) {
    return Database::url(QStringLiteral("state.sqlite"), dataRoot);
}

StateDB::StateDB(const QString& databasePath, StateDBOptions options) : options_(std::move(options)) {
    // Checked before the pool is opened, so bad options throw without touching the database file.
    if (!options_.homeFolder) {
        throw std::invalid_argument("StateDB needs the user's home folder");
    }
    pool_ = Database::openPool(databasePath, options_.clock);
    db::Migrator migrator;
    StateDBMigrations::registerAll(migrator, options_.homeFolder);
    // Runs inside the constructor: if a migration throws, no StateDB comes into being, and callers
    // never see a half-migrated schema through one.
    pool_->withWriter([&](db::Connection& db) { migrator.migrate(db); });
}

StateDB::~StateDB() = default;

QDateTime StateDB::now() const {
    return options_.clock.now();
}

QString StateDB::homeFolder() const {
    // Calls the stored function each time, so nothing is cached here.
    return options_.homeFolder();
}

// ---- Account scoping --------------------------------------------------------

QCoro::Task<void> StateDB::deleteAllForClient(QString clientId) {
    // The lambda captures by reference, which holds because clientId is a by-value parameter kept
    // in the coroutine frame until the awaited write is done.
    co_await pool_->write([&](db::Connection& db) {
        for (const char* table : {"stored_items", "selection_paths", "path_translations", "deferred_deletions",
                                  "events", "upload_evidence"}) {
            deleteClientRows(db, table, clientId);
        }
        for (const QString& table : wipedPhotosTables()) {
            deleteClientRows(db, table, clientId);
        }
        const QStringList ownKeys = perClientSettingKeys(clientId);
        db.execute("DELETE FROM user_settings\nWHERE key IN (?, ?)", ownKeys[0], ownKeys[1]);
        deleteSettings(db, runMarkKeys(clientId));
        // The last-run time and trusted count describe the Photos library of
        // whichever client still backs it up; keep them while one does.
        bool otherClientHasPhotos = false;
        // This client's rows are already deleted at this point, so any row left belongs to another
        // client; running the check earlier would count its own. With C1 and C2 both holding
        // Photos rows, wiping C1 keeps the shared keys and wiping C2 afterwards removes them. The
        // first table with a row ends the querying, since || skips the rest.
        for (const QString& table : wipedPhotosTables()) {
            otherClientHasPhotos = otherClientHasPhotos
                                   || db.scalarInt64("SELECT EXISTS (SELECT 1 FROM " + table.toStdString() + ")") != 0;
        }
        if (!otherClientHasPhotos) {
            db.execute("DELETE FROM user_settings\nWHERE key IN (?, ?)", kLastTrustedCountKey, kLastRunAtKey);
        }
    });
}

// Checks nothing about the id; deleteLocalBackupStateForClient does that before it opens the
// write.
void StateDB::deleteLocalBackupState(db::Connection& db, const QString& clientId) {
    for (const QString& table : cleanupScopedTables()) {
        deleteClientRows(db, table, clientId);
    }
    // Another account's data is only useful to that account: its
    // translations, ledger, Photos rows and own settings go with it. The
    // account-wide keys stay.
    deleteClientRows(db, "path_translations", clientId);
    deleteClientRows(db, "upload_ledger", clientId);
    for (const QString& table : allPhotosTables()) {
        deleteClientRows(db, table, clientId);
    }
    const QStringList ownKeys = perClientSettingKeys(clientId);
    db.execute("DELETE FROM user_settings\nWHERE key IN (?, ?)", ownKeys[0], ownKeys[1]);
    deleteSettings(db, runMarkKeys(clientId));
}

QCoro::Task<void> StateDB::deleteLocalBackupStateForClient(QString clientId, std::optional<QString> activeClientId) {
    // Both checks come before the write, so a refusal deletes nothing. As this is a coroutine, the
    // exception reaches the caller when the task is awaited.
    if (clientId.isEmpty()) {
        throw CleanupError::emptyClientId();
    }
    // Ids differing only in case count as the same client: with "abc" active, "ABC" is refused.
    // Without an active id this check is skipped.
    if (activeClientId && foldedEqual(clientId, *activeClientId)) {
        throw CleanupError::refusingToDeleteActiveClient(clientId);
    }
    co_await pool_->write([&](db::Connection& db) { deleteLocalBackupState(db, clientId); });
}

QCoro::Task<QSet<QString>> StateDB::clientIdsInCleanupScopedTables() {
    co_return co_await pool_->read([](db::Connection& db) {
        QSet<QString> ids;
        for (const QString& table : cleanupScopedTables()) {
            db.forEachRow("SELECT DISTINCT clientId FROM " + table.toStdString(), [&](auto& row) {
                const QString id = db::textAt(row, 0);
                // An empty id is left out because deleteLocalBackupStateForClient would throw on
                // it and stop a clean-up of the other clients. A NULL id makes textAt throw.
                if (!id.isEmpty()) {
                    ids.insert(id);
                }
            });
        }
        return ids;
    });
}

QCoro::Task<StateDB::OtherAccountsSummary> StateDB::otherAccountsLocalSummary(QString activeClientId) {
    // Accounts are counted from all cleanup-scoped tables but folders from selection_paths alone,
    // so an account with only events adds one account and no folders. The two figures come from
    // separate reads.
    const QSet<QString> ids = co_await clientIdsInCleanupScopedTables();
    qint64 others = 0;
    for (const QString& id : ids) {
        // With ids C1, c1 and C2 and C1 active, the sum is 1.
        others += foldedEqual(id, activeClientId) ? 0 : 1;
    }
    if (others == 0) {
        co_return OtherAccountsSummary{};
    }
    const qint64 folders = co_await pool_->read([&](db::Connection& db) {
        return db.scalarInt64("SELECT COUNT(*) FROM selection_paths WHERE LOWER(clientId) <> LOWER(?)", activeClientId);
    });
    co_return OtherAccountsSummary{.accountCount = others, .folderCount = folders};
}

QCoro::Task<qint64> StateDB::clearOtherAccountsLocalState(QString activeClientId) {
    // Every id found differs from an empty active id, so going on would wipe all clients, the
    // active one included.
    if (activeClientId.isEmpty()) {
        throw CleanupError::emptyClientId();
    }
    const QSet<QString> ids = co_await clientIdsInCleanupScopedTables();
    QStringList others;
    for (const QString& id : ids) {
        if (!foldedEqual(id, activeClientId)) {
            others << id;
        }
    }
    for (const QString& id : others) {
        // Each client gets its own write, so if one throws, those before it are already wiped.
        // Passing the active id repeats the guard for each deletion.
        co_await deleteLocalBackupStateForClient(id, activeClientId);
    }
    co_return qint64(others.size());
}

// ---- User settings ----------------------------------------------------------

std::optional<QString> StateDB::readSetting(db::Connection& db, const QString& key) {
    // Stays empty when no row matches, which keeps an unset key apart from one set to empty text.
    std::optional<QString> value;
    db.forEachRow(
        "SELECT value FROM user_settings WHERE key = ?", [&](auto& row) { value = db::textAt(row, 0); }, key);
    return value;
}

void StateDB::writeSetting(db::Connection& db, const QString& key, const QString& value) {
    // The conflict clause makes this insert or replace in one statement, so callers need not check
    // whether the key exists. It relies on key being unique in user_settings.
    db.execute(
        "INSERT INTO user_settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
        "excluded.value",
        key, value);
}

QCoro::Task<std::optional<QString>> StateDB::userSetting(QString key) {
    co_return co_await pool_->read([&](db::Connection& db) { return readSetting(db, key); });
}

QCoro::Task<void> StateDB::setUserSetting(QString key, QString value) {
    co_await pool_->write([&](db::Connection& db) { writeSetting(db, key, value); });
}

}  // namespace quillborn
