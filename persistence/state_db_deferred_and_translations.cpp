/*
 * Keeps two kinds of rows per client: server items waiting to be deleted, and the mapping from
 * original paths to translated ones. Each coroutine hands one lambda to the pool, through read for
 * queries and write for changes, and awaits it. Parameters are taken by value, so they live in the
 * coroutine frame and the lambdas can capture them by reference. An orphan is marked, dropped from
 * the table if it reappears, listed once its mark is old enough, and finally removed. Changes to
 * translations also go through noteSidecarSourcesChanged for the client concerned.
 */
#include "persistence/state_db.h"

namespace quillborn {

// ---- Deferred deletions -------------------------------------------------------

QCoro::Task<void> StateDB::markOrphans(QList<DeferredDeletion> orphans) {
    co_await pool_->write([&](db::Connection& db) {
        for (const DeferredDeletion& orphan : orphans) {
            // An item already waiting keeps its row and its first mark.
            db.execute(
                "INSERT OR IGNORE INTO deferred_deletions (serverId, serverPath, isFolder, clientId, markedAt) "
                "VALUES (?, ?, ?, ?, ?)",
                orphan.serverId, orphan.serverPath, orphan.isFolder, orphan.clientId, orphan.markedAt);
        }
    });
}

// The set must hold the client's complete current orphans, because a waiting row whose id is
// absent from it counts as reappeared and loses its mark. With rows A, B, C and the set {A, C},
// only B goes; an empty set clears the client's rows entirely. An item orphaned again later starts
// with a new markedAt.
QCoro::Task<void> StateDB::clearReappearedOrphans(QString clientId, QSet<QString> currentOrphanIds) {
    co_await pool_->write([&](db::Connection& db) {
        QStringList reappeared;
        db.forEachRow(
            "SELECT serverId FROM deferred_deletions WHERE clientId = ?",
            [&](auto& row) {
                const QString serverId = db::textAt(row, 0);
                if (!currentOrphanIds.contains(serverId)) {
                    reappeared << serverId;
                }
            },
            clientId);
        // Deleting waits until the scan has ended, so the table does not change while its rows are
        // being stepped through.
        for (const QString& serverId : reappeared) {
            db.execute("DELETE FROM deferred_deletions WHERE serverId = ?", serverId);
        }
    });
}

// The limit is inclusive: a mark equal to olderThan is already due. isFolder ASC lists files (0)
// before folders (1), with no promised order inside either group. Listing changes nothing, so an
// item comes back on each call until removeDeferredDeletion drops it.
QCoro::Task<QList<DeferredDeletion>> StateDB::expiredOrphans(QString clientId, QDateTime olderThan) {
    co_return co_await pool_->read([&](db::Connection& db) {
        QList<DeferredDeletion> due;
        db.forEachRow(
            "SELECT * FROM deferred_deletions WHERE clientId = ? AND markedAt <= ? ORDER BY isFolder ASC",
            [&](auto& row) { due.append(DeferredDeletion::fromRow(row)); }, clientId, olderThan);
        return due;
    });
}

QCoro::Task<void> StateDB::removeDeferredDeletion(QString serverId) {
    co_await pool_->write(
        [&](db::Connection& db) { db.execute("DELETE FROM deferred_deletions WHERE serverId = ?", serverId); });
}

// ---- Translation rows ---------------------------------------------------------

QCoro::Task<std::optional<PathTranslation>> StateDB::pathTranslation(QString originalPath, QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        // Stays empty when nothing matches. The key (clientId, originalPath) allows one match at
        // most, so the assignment never overwrites an earlier row.
        std::optional<PathTranslation> found;
        db.forEachRow(
            "SELECT * FROM path_translations WHERE clientId = ? AND originalPath = ?",
            [&](auto& row) { found = PathTranslation::fromRow(row); }, clientId, originalPath);
        return found;
    });
}

// The reverse lookup has a single answer because (clientId, translatedPath) is unique as well.
QCoro::Task<std::optional<PathTranslation>> StateDB::pathTranslationByTranslated(QString translatedPath,
                                                                                 QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        std::optional<PathTranslation> found;
        db.forEachRow(
            "SELECT * FROM path_translations WHERE clientId = ? AND translatedPath = ?",
            [&](auto& row) { found = PathTranslation::fromRow(row); }, clientId, translatedPath);
        return found;
    });
}

// The original path's own row does not count as a conflict. With a row A -> X, asking for X while
// excluding A gives false, and excluding B gives true.
QCoro::Task<bool> StateDB::translatedPathTaken(QString translatedPath, QString clientId, QString excluding) {
    co_return co_await pool_->read([&](db::Connection& db) {
        return db.scalarInt64(
                   "SELECT COUNT(*) FROM path_translations "
                   "WHERE clientId = ? AND translatedPath = ? AND originalPath <> ?",
                   clientId, translatedPath, excluding)
               > 0;
    });
}

// Updates first and inserts only when no row was changed. INSERT OR REPLACE would not be
// equivalent: it would also delete another original's row that holds the same translatedPath.
void StateDB::upsertPathTranslation(db::Connection& db, const PathTranslation& translation) {
    if (db.execute("UPDATE path_translations SET originalPath = ?, translatedPath = ?, clientId = ? "
                   "WHERE clientId = ? AND originalPath = ?",
                   translation.originalPath, translation.translatedPath, translation.clientId, translation.clientId,
                   translation.originalPath)
        == 0) {
        translation.insert(db);
    }
}

QCoro::Task<void> StateDB::upsertPathTranslation(PathTranslation translation) {
    co_await pool_->write([&](db::Connection& db) {
        upsertPathTranslation(db, translation);
        noteSidecarSourcesChanged(db, translation.clientId);
    });
}

QCoro::Task<void> StateDB::importTranslations(QList<PathTranslation> translations) {
    if (translations.isEmpty()) {
        co_return;
    }
    co_await pool_->write([&](db::Connection& db) {
        // Collects the distinct clients so that each is noted once, after its rows are written:
        // 500 rows of 2 clients lead to 2 notes.
        QSet<QString> clients;
        for (const PathTranslation& translation : translations) {
            upsertPathTranslation(db, translation);
            clients.insert(translation.clientId);
        }
        for (const QString& clientId : std::as_const(clients)) {
            noteSidecarSourcesChanged(db, clientId);
        }
    });
}

QCoro::Task<QList<PathTranslation>> StateDB::allPathTranslations(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        QList<PathTranslation> rows;
        db.forEachRow(
            "SELECT * FROM path_translations WHERE clientId = ?",
            [&](auto& row) { rows.append(PathTranslation::fromRow(row)); }, clientId);
        return rows;
    });
}

}  // namespace quillborn
