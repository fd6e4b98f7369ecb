#pragma once

// The 22 named migrations of the state database, in their fixed order. The
// list is the only way the schema is made: a new file runs all of them, a
// file of an earlier version only those it has not run yet. Five of them
// rewrite data instead of structure (v9, v10, v13, v19, v20; bodies in
// state_db_data_fixes.cpp).

#include "persistence/connection.h"
#include "persistence/migrator.h"

#include <QSet>
#include <QString>
#include <functional>

namespace quillborn {

struct StateDBMigrations {
    // Registers the 22 migrations on a fresh migrator. `homeFolder` gives the
    // current user's home folder (read afresh for every row by v13).
    static void registerAll(db::Migrator& migrator, std::function<QString()> homeFolder);

    // ---- Name operations of the data fixes -------------------------------

    // Every character of the illegal set becomes "_"; then horizontal white
    // space is trimmed at both ends. May return empty text.
    static QString sanitizeRootName(const QString& name);
    // sanitizeRootName, then trailing dots and white space dropped; empty
    // becomes "_".
    static QString sanitizeRootNameTrimmingDots(const QString& name);
    // Some "/"-separated non-empty piece ends in "." or a white-space character.
    static bool hasTrailingDotOrSpaceComponent(const QString& path);
    // The last component once trailing "/" are set aside; "/" for the root.
    static QString leafOf(const QString& localPath);

    // The data-fixing bodies, exposed for tests of a single step.
    static void selectionPathsCompositeKeyAndRootName(db::Connection& db);                                    // v9
    static void dropTranslationsWithNewIllegalCharacters(db::Connection& db);                                 // v10
    static void clearHomeSelectionBookmarks(db::Connection& db, const std::function<QString()>& homeFolder);  // v13
    static void dropTranslationsWithTrailingDots(db::Connection& db);                                         // v19
    static void renumberPhotosReservedRoot(db::Connection& db);                                               // v20
};

}  // namespace quillborn
