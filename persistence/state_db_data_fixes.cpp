// The data-fixing migrations of the state database: selection root names that
// later naming rules no longer accept are renamed (unique per client), stale
// translations dropped, and home-folder selections lose their bookmark. Each
// body runs inside its migration's transaction.

#include "core/unicode.h"
#include "persistence/path_translator.h"
#include "persistence/photos_storage.h"
#include "persistence/schema_builder.h"
#include "persistence/sql_values.h"
#include "persistence/state_db.h"
#include "persistence/state_db_migrations.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <vector>

namespace quillborn {
namespace {

using db::Connection;

struct SelRow {
    QString localPath;
    QString clientId;
    QString serverRootName;
};

// Holds the two columns the delete matches on; the translated path is only tested during the read
// and not kept.
struct StaleTranslation {
    QString clientId;
    QString originalPath;
};

using TakenNames = QHash<QString, QSet<QString>>;

// Reserves the name in the client's set as it hands it out, so a second call for the same client
// cannot return it again. Clients have separate sets, and one seen for the first time starts with
// an empty set. With "Docs" taken, base "Docs" gives "Docs (2)"; "docs" would be kept, because
// letter case matters.
QString takeUniqueName(TakenNames& taken, const QString& clientId, const QString& base) {
    QSet<QString>& names = taken[clientId];
    const QString name = StateDB::uniqueServerRootName(base, names);
    names.insert(name);
    return name;
}

// The shared shape of v10 and v19: drop the translations whose translated
// path fails `isStale`, then rename the selections whose root name fails it,
// from their folder's own name made safe with `sanitize`.
void dropStaleTranslationsAndRenameRoots(Connection& db, const std::function<bool(const QString&)>& isStale,
                                         const std::function<QString(const QString&)>& sanitize) {
    // Matches are collected first and deleted after the read has ended, so the table is not
    // changed while a query is still stepping through it.
    std::vector<StaleTranslation> stale;
    db.forEachRow("SELECT originalPath, translatedPath, clientId FROM path_translations", [&](auto& row) {
        if (isStale(db::readText(row, "translatedPath"))) {
            stale.push_back({db::readText(row, "clientId"), db::readText(row, "originalPath")});
        }
    });
    for (const StaleTranslation& translation : stale) {
        db.execute("DELETE FROM path_translations WHERE clientId = ? AND originalPath = ?", translation.clientId,
                   translation.originalPath);
    }

    std::vector<SelRow> rows;
    db.forEachRow("SELECT localPath, clientId, serverRootName FROM selection_paths ORDER BY clientId, addedAt ASC",
                  [&](auto& row) {
                      rows.push_back({db::readText(row, "localPath"), db::readText(row, "clientId"),
                                      db::readText(row, "serverRootName")});
                  });
    // The names that stay are all reserved before the first rename. In a single pass, a renamed
    // root could take a name that a row further down the list still holds.
    TakenNames taken;
    for (const SelRow& row : rows) {
        if (!isStale(row.serverRootName)) {
            taken[row.clientId].insert(row.serverRootName);
        }
    }
    for (const SelRow& row : rows) {
        if (isStale(row.serverRootName)) {
            // The base is the local folder's name, not the stale root name, so an old number such
            // as " (2)" is not carried along. Rows come in addedAt order, so of two equal bases
            // the selection added first gets the lower number.
            const QString name =
                takeUniqueName(taken, row.clientId, sanitize(StateDBMigrations::leafOf(row.localPath)));
            db.execute("UPDATE selection_paths SET serverRootName = ? WHERE clientId = ? AND localPath = ?", name,
                       row.clientId, row.localPath);
        }
    }
}

}  // namespace

// Works on whole graphemes, so an illegal character made of several code units becomes one
// underscore. Trimming comes last, and an empty name stays empty.
QString StateDBMigrations::sanitizeRootName(const QString& name) {
    QString result;
    result.reserve(name.size());
    for (const QString& character : unicode::graphemes(name)) {
        result += PathTranslator::isIllegalCharacter(character) ? QStringLiteral("_") : character;
    }
    return unicode::trimHorizontalWhiteSpace(result);
}

// The fallback to "_" keeps the root name from being empty when nothing is left after trimming.
QString StateDBMigrations::sanitizeRootNameTrimmingDots(const QString& name) {
    const QString trimmed = unicode::trimTrailingDotsAndWhiteSpace(sanitizeRootName(name));
    return trimmed.isEmpty() ? QStringLiteral("_") : trimmed;
}

// Tests every component, not just the last: "a./b" matches because of "a.". Empty pieces are
// skipped, so doubled or trailing slashes have no effect.
bool StateDBMigrations::hasTrailingDotOrSpaceComponent(const QString& path) {
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        if (unicode::endsWithDotOrWhiteSpace(piece)) {
            return true;
        }
    }
    return false;
}

// Ignores trailing slashes: for "/home/a/Docs//" end drops from 14 to 12, the last slash before it
// is at 7, and the result is the 4 characters "Docs". A path without a slash is returned whole,
// since lastIndexOf gives -1; one of slashes only gives "/".
QString StateDBMigrations::leafOf(const QString& localPath) {
    qsizetype end = localPath.size();
    while (end > 0 && localPath[end - 1] == u'/') {
        --end;
    }
    if (end == 0) {
        return localPath.isEmpty() ? QString() : QStringLiteral("/");
    }
    const qsizetype slash = localPath.lastIndexOf(u'/', end - 1);
    return localPath.mid(slash + 1, end - slash - 1);
}

// SQLite cannot change a primary key in place, so the rows are copied into a new table that then
// takes the old name. Root names are made here from the folder names: "/x/Docs" and "/y/Docs" of
// one client become "Docs" and "Docs (2)", the earlier added one keeping the plain name.
void StateDBMigrations::selectionPathsCompositeKeyAndRootName(Connection& db) {
    db::createTable(
        db,
        {.name = "selection_paths_new",
         .columns = {db::column("localPath", "TEXT").asNotNull(), db::column("clientId", "TEXT").asNotNull(),
                     db::column("addedAt", "DATETIME").asNotNull(), db::column("serverRootName", "TEXT").asNotNull()},
         .primaryKey = {"clientId", "localPath"},
         .uniqueKeys = {}});
    struct OldRow {
        QString localPath;
        QString clientId;
        QDateTime addedAt;
    };
    std::vector<OldRow> rows;
    db.forEachRow(
        "SELECT localPath, clientId, addedAt FROM selection_paths ORDER BY clientId, addedAt ASC", [&](auto& row) {
            rows.push_back(
                {db::readText(row, "localPath"), db::readText(row, "clientId"), db::readDate(row, "addedAt")});
        });
    TakenNames taken;
    for (const OldRow& row : rows) {
        const QString name = takeUniqueName(taken, row.clientId, sanitizeRootName(leafOf(row.localPath)));
        db.execute("INSERT INTO selection_paths_new (localPath, clientId, addedAt, serverRootName) VALUES (?, ?, ?, ?)",
                   row.localPath, row.clientId, row.addedAt, name);
    }
    // The old table has to go first, because the rename needs its name to be free.
    db::dropTable(db, "selection_paths");
    db::renameTable(db, "selection_paths_new", "selection_paths");
}

void StateDBMigrations::dropTranslationsWithNewIllegalCharacters(Connection& db) {
    dropStaleTranslationsAndRenameRoots(db, PathTranslator::containsRecentlyAddedIllegal, sanitizeRootName);
}

// Clears only the bookmark; the selection row stays. With home "/home/a", "/home/a" and
// "/home/a/Docs" match but "/home/ab" does not. homeFolder is called once per bookmarked row, so
// it must be callable as soon as one exists.
void StateDBMigrations::clearHomeSelectionBookmarks(Connection& db, const std::function<QString()>& homeFolder) {
    struct Row {
        QString clientId;
        QString localPath;
    };
    std::vector<Row> rows;
    db.forEachRow("SELECT clientId, localPath FROM selection_paths WHERE bookmarkData IS NOT NULL", [&](auto& row) {
        rows.push_back({db::readText(row, "clientId"), db::readText(row, "localPath")});
    });
    for (const Row& row : rows) {
        if (StateDB::isInHomeFolder(row.localPath, homeFolder())) {
            db.execute("UPDATE selection_paths SET bookmarkData = NULL WHERE clientId = ? AND localPath = ?",
                       row.clientId, row.localPath);
        }
    }
}

// The sanitizer has to trim what the test looks for, or a renamed root would still count as stale.
// A number is added after trimming and ends in ")", so it cannot bring a trailing dot or space
// back.
void StateDBMigrations::dropTranslationsWithTrailingDots(Connection& db) {
    dropStaleTranslationsAndRenameRoots(db, hasTrailingDotOrSpaceComponent, sanitizeRootNameTrimmingDots);
}

// The reserved name counts as taken. If it were "X", a folder "X." whose root became "X" would get
// "X (2)", or "X (3)" when the client already has "X (2)".
void StateDBMigrations::renumberPhotosReservedRoot(Connection& db) {
    const QString reserved = PhotosStorage::flatFolderName();
    struct Row {
        QString localPath;
        QString clientId;
    };
    std::vector<Row> rows;
    db.forEachRow(
        "SELECT localPath, clientId FROM selection_paths WHERE serverRootName = ? ORDER BY clientId, addedAt ASC",
        [&](auto& row) {
            const QString localPath = db::readText(row, "localPath");
            // Only names v19 trimmed into the reserved one; a folder really
            // called that keeps its root name.
            if (hasTrailingDotOrSpaceComponent(leafOf(localPath))) {
                rows.push_back({localPath, db::readText(row, "clientId")});
            }
        },
        reserved);
    TakenNames taken;
    for (const Row& row : rows) {
        // The client's names are read once, at its first row; after that takeUniqueName keeps the
        // set current. The contains test must precede taken[...], which creates the entry.
        if (!taken.contains(row.clientId)) {
            QSet<QString>& names = taken[row.clientId];
            db.forEachRow(
                "SELECT serverRootName FROM selection_paths WHERE clientId = ?",
                [&](auto& nameRow) { names.insert(db::textAt(nameRow, 0)); }, row.clientId);
            names.insert(reserved);
        }
        const QString name = takeUniqueName(taken, row.clientId, sanitizeRootNameTrimmingDots(leafOf(row.localPath)));
        db.execute("UPDATE selection_paths SET serverRootName = ? WHERE clientId = ? AND localPath = ?", name,
                   row.clientId, row.localPath);
    }
}

}  // namespace quillborn
