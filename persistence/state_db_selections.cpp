/*
 * Keeps the folders a client has selected for backup and finds what the server holds below each of
 * them. A selection is added as active, can be paused and resumed, and is retired by a state
 * change that also copies its stored items into deferred_deletions. Garbage collection drops the
 * retired row once neither stored_items nor deferred_deletions has anything left below its root.
 * Adding a retired folder again withdraws the deferred deletions instead. The link between a local
 * folder and its server side is serverRootName, which is chosen once per row and then kept, so
 * queries on a subtree start from that name.
 */
#include "core/unicode.h"
#include "core/uuid.h"
#include "persistence/path_prefix_range.h"
#include "persistence/path_translator.h"
#include "persistence/photos_storage.h"
#include "persistence/state_db.h"
#include "persistence/state_db_migrations.h"
#include "persistence/stored_items_replacement.h"

namespace quillborn {
namespace {

// Numbered names run from "(2)" up to this value. After that uniqueServerRootName stops counting
// and takes a UUID fragment.
constexpr int kLastNumberedRootName = 999;

// "WHERE clientId = ? AND (serverPath = ? OR serverPath in the byte range)"
// bound to the client, the root path and the range of its descendants.
const std::string kSubtreeCondition =
    "WHERE clientId = ?\n  AND (serverPath = ? OR (serverPath >= ? AND serverPath < ?))";

// Holds the values that kSubtreeCondition needs. They must be bound as clientId, root,
// below.lower, below.upper, in that order.
struct Subtree {
    QString root;
    // Has to stay declared after root: members are initialised in declaration order, and this one
    // is computed from root.
    db::PathPrefixRange below;

    // The root name is stored without a slash, while server paths begin with one, so "Docs"
    // becomes "/Docs" here.
    explicit Subtree(const QString& serverRootName)
        : root(QStringLiteral("/") + serverRootName), below(db::PathPrefixRange::below(root)) {}
};

// Binds clientId as the one parameter, so sql must hold exactly one placeholder. The rows keep the
// order the query gives them.
QList<SelectionPath> readSelections(db::Connection& db, const std::string& sql, const QString& clientId) {
    QList<SelectionPath> result;
    db.forEachRow(
        sql, [&](auto& row) { result.append(SelectionPath::fromRow(row)); }, clientId);
    return result;
}

}  // namespace

// ---- Helpers ------------------------------------------------------------------

bool StateDB::isInHomeFolder(const QString& path, const QString& homeFolder) {
    // With an empty home folder the prefix tested below would be just "/", and each absolute path
    // would count as inside it.
    if (homeFolder.isEmpty()) {
        return false;
    }
    // The added slash keeps siblings apart: "/home/user" covers "/home/user/a" but not
    // "/home/user2/a". homeFolder must therefore come without a trailing slash.
    return path == homeFolder || path.startsWith(homeFolder + u'/');
}

bool StateDB::isInHomeFolder(const QString& path) const {
    return isInHomeFolder(path, homeFolder());
}

// Makes text match literally inside a LIKE pattern, for example "50%_a" becomes "50\%\_a". SQLite
// has no default escape character, so the query must say ESCAPE '\' for this to work.
QString StateDB::likeEscaped(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        // The backslash is escaped as well; otherwise one already in the text would act as an
        // escape for the character after it.
        if (c == u'\\' || c == u'_' || c == u'%') {
            result += u'\\';
        }
        result += c;
    }
    return result;
}

// Returns base if it is free, else the first free numbered form. With "Docs" and "Docs (2)" taken,
// base "Docs" gives "Docs (3)". The result keeps the spelling of base; normalisation serves the
// comparison alone.
QString StateDB::uniqueServerRootName(const QString& base, const QSet<QString>& taken) {
    // Names are compared in NFC, so that an accented letter stored as one code point and the same
    // letter stored as base plus combining mark count as one name.
    QSet<QString> canonical;
    canonical.reserve(taken.size());
    for (const QString& name : taken) {
        canonical.insert(unicode::nfc(name));
    }
    const auto isTaken = [&](const QString& name) { return canonical.contains(unicode::nfc(name)); };
    if (!isTaken(base)) {
        return base;
    }
    // Counting starts at 2 because the plain base stands for the first.
    for (int n = 2; n <= kLastNumberedRootName; ++n) {
        const QString candidate = base + QStringLiteral(" (") + QString::number(n) + u')';
        if (!isTaken(candidate)) {
            return candidate;
        }
    }
    // Reached when base and all 998 numbered forms from 2 to 999 are taken.
    return base + QStringLiteral(" (") + newUuidText().left(8) + u')';
}

// ---- Stored items -------------------------------------------------------------

QCoro::Task<std::optional<StoredItem>> StateDB::storedItem(QString clientId, QString serverPath) {
    // The lambda can capture by reference because the parameters are taken by value and live in
    // the coroutine frame until the awaited read has finished. The other coroutines here rely on
    // the same rule.
    co_return co_await pool_->read([&](db::Connection& db) {
        // Stays empty when no row matches, which is how the caller learns that the path is not
        // stored.
        std::optional<StoredItem> item;
        db.forEachRow(
            "SELECT * FROM stored_items WHERE clientId = ? AND serverPath = ? LIMIT 1",
            [&](auto& row) { item = StoredItem::fromRow(row); }, clientId, serverPath);
        return item;
    });
}

// Returns files and folders alike, in no defined order, since the query has no ORDER BY.
QCoro::Task<QList<StoredItem>> StateDB::allStoredItems(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        QList<StoredItem> items;
        db.forEachRow(
            "SELECT * FROM stored_items WHERE clientId = ?", [&](auto& row) { items.append(StoredItem::fromRow(row)); },
            clientId);
        return items;
    });
}

// The stored items are the server's listing as the last index pass read it,
// before that run's uploads: counted alone, a folder backed up once and then
// paused would show nothing on the server. The files uploaded since, which the
// upload ledger keeps until a later listing shows them, are counted with
// their local size.
QCoro::Task<StateDB::SubtreeStats> StateDB::serverSubtreeStats(QString clientId, QString serverRootName) {
    const Subtree subtree(serverRootName);
    co_return co_await pool_->read([&](db::Connection& db) {
        SubtreeStats stats;
        // UNION ALL matters because the branches select nothing but a size: a plain UNION would
        // merge two files of equal size into one. NOT EXISTS keeps a file from counting twice.
        // With "/Docs/a" stored at 100 bytes and "/Docs/a" and "/Docs/b" in the ledger, "b" having
        // 40, the result is 2 files and 140 bytes. The subtree condition appears twice, so its
        // four values are bound twice.
        db.forEachRow(
            "SELECT COUNT(*) AS c, COALESCE(SUM(size), 0) AS b\nFROM (\n"
            "  SELECT size FROM stored_items\n"
                + kSubtreeCondition
                + "\n  AND isFolder = 0\n"
                  "  UNION ALL\n"
                  "  SELECT localSize AS size FROM upload_ledger AS uploaded\n"
                + kSubtreeCondition
                + "\n  AND NOT EXISTS (SELECT 1 FROM stored_items AS stored WHERE stored.clientId = uploaded.clientId"
                  " AND stored.serverPath = uploaded.serverPath AND stored.isFolder = 0))",
            [&](auto& row) {
                stats.fileCount = db::int64OrZeroAt(row, 0);
                stats.totalBytes = db::int64OrZeroAt(row, 1);
            },
            clientId, subtree.root, subtree.below.lower, subtree.below.upper, clientId, subtree.root,
            subtree.below.lower, subtree.below.upper);
        return stats;
    });
}

// ---- Selections ---------------------------------------------------------------

QList<SelectionPath> StateDB::selectionsIn(db::Connection& db, const QString& clientId) {
    // Takes a connection rather than the pool, so that code already inside a read or write can
    // call it there. The oldest selection comes first.
    return readSelections(db, "SELECT * FROM selection_paths WHERE clientId = ? ORDER BY addedAt ASC", clientId);
}

QCoro::Task<QList<SelectionPath>> StateDB::selections(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) { return selectionsIn(db, clientId); });
}

QCoro::Task<QList<SelectionPath>> StateDB::activeSelections(QString clientId) {
    // The literal 'active' in the query has to equal rawValue(LifecycleState::active), or the list
    // comes back empty.
    co_return co_await pool_->read([&](db::Connection& db) {
        return readSelections(
            db, "SELECT * FROM selection_paths WHERE clientId = ? AND state = 'active' ORDER BY addedAt ASC", clientId);
    });
}

QCoro::Task<QList<SelectionPath>> StateDB::inactiveSelections(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        // Paused and retired selections, the latest change first. "stateChangedAt IS NULL" is 0
        // for dated rows and 1 for undated ones, which puts the undated rows last.
        return readSelections(db,
                              "SELECT * FROM selection_paths WHERE clientId = ? AND state <> 'active' "
                              "ORDER BY stateChangedAt IS NULL, stateChangedAt DESC",
                              clientId);
    });
}

// Adds a selection or brings an existing one back to active, and returns the server root name that
// the row really has. Everything from reading the old state to clearing deferred deletions runs in
// one write, so the name check and the insert see the same table.
QCoro::Task<QString> StateDB::addSelection(QString localPath, QString clientId, std::optional<QByteArray> bookmarkData,
                                           QDateTime addedAt) {
    // A folder inside the home folder is stored without a bookmark: the passed data is dropped
    // here, and the UPDATE below clears one that an existing row still has.
    const bool clearBookmark = isInHomeFolder(localPath);
    if (clearBookmark) {
        bookmarkData.reset();
    }
    const QString base = PathTranslator::substitute(StateDBMigrations::leafOf(localPath));
    co_return co_await pool_->write([&](db::Connection& db) {
        // Must be read before the insert, because afterwards a new row and an old one look the
        // same.
        std::optional<LifecycleState> previousState;
        db.forEachRow(
            "SELECT state FROM selection_paths WHERE clientId = ? AND localPath = ?",
            [&](auto& row) {
                previousState = db::readEnum<LifecycleState>(row, "state", lifecycleStateFromRaw, "LifecycleState");
            },
            clientId, localPath);

        // The flat photos folder is reserved even though it has no row here. Names of paused and
        // retired selections count as taken too, since their files may still be on the server
        // under them.
        QSet<QString> taken{PhotosStorage::flatFolderName()};
        db.forEachRow(
            "SELECT serverRootName FROM selection_paths WHERE clientId = ?",
            [&](auto& row) { taken.insert(db::textAt(row, 0)); }, clientId);
        // For a folder that already has a row, its own name is among the taken ones, so this may
        // give "Docs (2)" for a stored "Docs". That does no harm: the insert is ignored and the
        // stored name is read back below.
        const QString newName = uniqueServerRootName(base, taken);

        db.execute(
            "INSERT OR IGNORE INTO selection_paths (localPath, clientId, addedAt, serverRootName, bookmarkData, "
            "state, stateChangedAt) VALUES (?, ?, ?, ?, ?, ?, ?)",
            localPath, clientId, addedAt, newName, bookmarkData, rawValue(LifecycleState::active), std::nullopt);
        // An ignored insert leaves the old bookmark in place, so a new one has to be written
        // separately. A call without a bookmark for a folder outside the home folder leaves the
        // stored one alone.
        if (clearBookmark || bookmarkData) {
            db.execute("UPDATE selection_paths SET bookmarkData = ? WHERE clientId = ? AND localPath = ?", bookmarkData,
                       clientId, localPath);
        }

        std::optional<QString> storedName;
        db.forEachRow(
            "SELECT serverRootName FROM selection_paths WHERE clientId = ? AND localPath = ?",
            [&](auto& row) { storedName = db::textAt(row, 0); }, clientId, localPath);

        // Reported just for a new row; a reactivated folder was in the table all along. Deleting
        // rows reports the change in the same way.
        if (!previousState) {
            noteSidecarSourcesChanged(db, clientId);
        }
        // A folder that was active already keeps its stateChangedAt, and its deferred deletions
        // are not touched.
        if (previousState && *previousState != LifecycleState::active) {
            setSelectionState(db, clientId, localPath, LifecycleState::active, addedAt);
            if (storedName) {
                // Nothing under a folder that is selected again may be deleted
                // on the server any more.
                const Subtree subtree(*storedName);
                db.execute("DELETE FROM deferred_deletions\n" + kSubtreeCondition, clientId, subtree.root,
                           subtree.below.lower, subtree.below.upper);
            }
        }
        return storedName.value_or(newName);
    });
}

QCoro::Task<void> StateDB::updateSelectionBookmark(QString localPath, QString clientId, QByteArray bookmarkData) {
    // Follows the rule of addSelection: inside the home folder NULL is written in place of the
    // passed data. If the selection has no row, the UPDATE changes nothing.
    std::optional<QByteArray> stored = bookmarkData;
    if (isInHomeFolder(localPath)) {
        stored.reset();
    }
    co_await pool_->write([&](db::Connection& db) {
        db.execute("UPDATE selection_paths SET bookmarkData = ? WHERE clientId = ? AND localPath = ?", stored, clientId,
                   localPath);
    });
}

// Changes state and date alone, on the caller's connection. Whoever retires or re-adds a folder
// has to adjust deferred_deletions in the same write.
void StateDB::setSelectionState(db::Connection& db, const QString& clientId, const QString& localPath,
                                LifecycleState state, const QDateTime& at) {
    db.execute("UPDATE selection_paths SET state = ?, stateChangedAt = ? WHERE clientId = ? AND localPath = ?",
               rawValue(state), at, clientId, localPath);
}

QCoro::Task<void> StateDB::pauseSelection(QString localPath, QString clientId, QDateTime at) {
    co_await pool_->write(
        [&](db::Connection& db) { setSelectionState(db, clientId, localPath, LifecycleState::paused, at); });
}

// Unlike addSelection, this leaves deferred_deletions as it is and does not create a missing row.
QCoro::Task<void> StateDB::resumeSelection(QString localPath, QString clientId, QDateTime at) {
    co_await pool_->write(
        [&](db::Connection& db) { setSelectionState(db, clientId, localPath, LifecycleState::active, at); });
}

// Does the work of both removal methods: marks the row as retired and queues the items below its
// root for later deletion. The row itself stays, because its root name is still needed to find
// those items.
void StateDB::retireSelection(db::Connection& db, const QString& clientId, const QString& localPath,
                              const QDateTime& at) {
    std::optional<QString> name;
    db.forEachRow(
        "SELECT serverRootName FROM selection_paths WHERE clientId = ? AND localPath = ?",
        [&](auto& row) { name = db::textAt(row, 0); }, clientId, localPath);
    // Without a row there is no root name and so no subtree to queue.
    if (!name) {
        return;
    }
    setSelectionState(db, clientId, localPath, LifecycleState::removedPendingRetention, at);
    const Subtree subtree(*name);
    // OR IGNORE lets an item that is already queued keep its earlier markedAt when the folder is
    // retired again. The mark time is bound first because its placeholder stands in the SELECT
    // list, ahead of the subtree condition.
    db.execute(
        "INSERT OR IGNORE INTO deferred_deletions\n"
        "    (serverId, serverPath, isFolder, clientId, markedAt)\n"
        "SELECT id, serverPath, isFolder, clientId, ?\n"
        "FROM stored_items\n"
            + kSubtreeCondition,
        at, clientId, subtree.root, subtree.below.lower, subtree.below.upper);
}

QCoro::Task<void> StateDB::removeSelection(QString localPath, QString clientId) {
    const QDateTime at = now();
    co_await pool_->write([&](db::Connection& db) { retireSelection(db, clientId, localPath, at); });
}

QCoro::Task<void> StateDB::markSelectionForRemoval(QString localPath, QString clientId, QDateTime at) {
    co_await pool_->write([&](db::Connection& db) { retireSelection(db, clientId, localPath, at); });
}

// Removes the row at once, without queueing deletions or checking for items left on the server.
// The change is reported when a row was really deleted.
QCoro::Task<void> StateDB::deleteSelectionRow(QString localPath, QString clientId) {
    co_await pool_->write([&](db::Connection& db) {
        if (db.execute("DELETE FROM selection_paths WHERE clientId = ? AND localPath = ?", clientId, localPath) > 0) {
            noteSidecarSourcesChanged(db, clientId);
        }
    });
}

// Deletes the retired selections that have nothing left below their root and returns their local
// paths.
QCoro::Task<QStringList> StateDB::garbageCollectRemovedSelections(QString clientId) {
    co_return co_await pool_->write([&](db::Connection& db) {
        const QString removed = rawValue(LifecycleState::removedPendingRetention);
        const QList<SelectionPath> candidates = readSelections(
            db, "SELECT * FROM selection_paths WHERE clientId = ? AND state = 'removedPendingRetention'", clientId);
        QStringList collected;
        // The candidates were read completely beforehand, so deleting rows in the loop does not
        // disturb a running query.
        for (const SelectionPath& selection : candidates) {
            const Subtree subtree(selection.serverRootName);
            const qint64 items = db.scalarInt64("SELECT COUNT(*) FROM stored_items\n" + kSubtreeCondition, clientId,
                                                subtree.root, subtree.below.lower, subtree.below.upper);
            const qint64 waiting = db.scalarInt64("SELECT COUNT(*) FROM deferred_deletions\n" + kSubtreeCondition,
                                                  clientId, subtree.root, subtree.below.lower, subtree.below.upper);
            // Both counts must be zero. A root with no stored items but one waiting deletion keeps
            // its row, and it is looked at again on the next call.
            if (items == 0 && waiting == 0) {
                db.execute("DELETE FROM selection_paths WHERE clientId = ? AND localPath = ? AND state = ?", clientId,
                           selection.localPath, removed);
                collected << selection.localPath;
            }
        }
        if (!collected.isEmpty()) {
            noteSidecarSourcesChanged(db, clientId);
        }
        return collected;
    });
}

}  // namespace quillborn
