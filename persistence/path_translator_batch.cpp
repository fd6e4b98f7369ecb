#include "persistence/path_translator.h"
#include "persistence/path_translator_numbering.h"
#include "persistence/path_translator_stored_rows.h"
#include "persistence/state_db.h"

#include <QHash>
#include <algorithm>

namespace quillborn {

namespace {

// "/" and "" stand for themselves and store nothing.
bool standsForItself(const QString& path) {
    return std::all_of(path.cbegin(), path.cend(), [](QChar c) { return c == u'/'; });
}

// Every path's stored translation, in order; nothing when one has none.
template <typename LookUp>
std::optional<QStringList> lookUpEach(const QStringList& paths, LookUp&& lookUp) {
    QStringList translated;
    translated.reserve(paths.size());
    for (const QString& path : paths) {
        std::optional<QString> stored = lookUp(path);
        if (!stored && standsForItself(path)) {
            stored = path;
        }
        if (!stored) {
            return std::nullopt;
        }
        translated.append(std::move(*stored));
    }
    return translated;
}

}  // namespace

// Runs on the writer's thread inside its transaction; the translator's gate is
// held meanwhile, so the rows of this client change only through this batch.
class PathTranslator::Batch {
public:
    Batch(db::Connection& db, const QString& clientId) : db_(db), clientId_(clientId) {}

    QString translate(const QString& path) {
        if (std::optional<QString> stored = storedTranslation(path)) {
            return *stored;
        }
        return translateNew(path);
    }

    // What translate() returns when that needs no new row; nothing when it
    // would store one. Writes nothing, so it also runs on a reader.
    std::optional<QString> storedTranslation(const QString& path) {
        // Rows this batch has read or written; parents repeat for every child.
        const auto known = translations_.constFind(path);
        if (known != translations_.constEnd()) {
            return known.value();
        }
        // With every row of the client in the map, a miss means no row.
        if (!preloaded_) {
            std::optional<QString> stored;
            db_.forEachRow(
                "SELECT translatedPath FROM path_translations WHERE clientId = ? AND originalPath = ?",
                [&](SQLite::Statement& row) { stored = QString::fromUtf8(row.getColumn(0).getText()); }, clientId_,
                path);
            if (stored) {
                translations_.insert(path, *stored);
                return stored;
            }
        }
        if (standsForItself(path)) {
            return path;
        }
        return std::nullopt;
    }

    // For a batch that is large next to the client's table, one scan of the
    // table is far cheaper than one lookup per path.
    // The client's row count when the table is worth reading whole.
    static std::optional<qint64> rowsWorthReadingWhole(db::Connection& db, const QString& clientId,
                                                       qsizetype batchSize) {
        if (batchSize < kPreloadMinimumBatch) {
            return std::nullopt;
        }
        const qint64 stored = db.scalarInt64("SELECT COUNT(*) FROM path_translations WHERE clientId = ?", clientId);
        if (stored > qint64(batchSize) * kPreloadRowsPerPath) {
            return std::nullopt;
        }
        return stored;
    }

    void preloadWhenLarge(qsizetype batchSize) {
        const std::optional<qint64> stored = rowsWorthReadingWhole(db_, clientId_, batchSize);
        if (!stored) {
            return;
        }
        translations_.reserve(qsizetype(*stored) + batchSize);
        db_.forEachRow(
            "SELECT originalPath, translatedPath FROM path_translations WHERE clientId = ?",
            [&](SQLite::Statement& row) {
                const SQLite::Column original = row.getColumn(0);
                const SQLite::Column translated = row.getColumn(1);
                translations_.insert(
                    QString::fromUtf8(static_cast<const char*>(original.getBlob()), original.getBytes()),
                    QString::fromUtf8(static_cast<const char*>(translated.getBlob()), translated.getBytes()));
            },
            clientId_);
        preloaded_ = true;
    }

private:
    static constexpr qsizetype kPreloadMinimumBatch = 64;
    static constexpr qint64 kPreloadRowsPerPath = 8;

    QString translateNew(const QString& path) {
        const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
        if (components.isEmpty()) {
            return path;
        }
        QString parent;
        if (components.size() > 1) {
            parent = translate(u'/' + components.first(components.size() - 1).join(u'/'));
        }
        const QString leaf = substitute(components.constLast());
        QString result = parent + u'/' + leaf;
        if (taken(result, path)) {
            const auto [stem, extension] = translator_numbering::splitExtension(leaf);
            for (qint64 n = 2;; ++n) {
                result = translator_numbering::numbered(parent, stem, n, extension);
                if (!taken(result, path)) {
                    break;
                }
            }
        }
        // The lookup above found no row with this key, so this is an insert.
        PathTranslation{path, result, clientId_}.insert(db_);
        translations_.insert(path, result);
        if (!stored_) {
            StateDB::noteSidecarSourcesChanged(db_, clientId_);
            stored_ = true;
        }
        return result;
    }

    bool taken(const QString& translatedPath, const QString& excluding) {
        return db_.scalarInt64(
                   "SELECT COUNT(*) FROM path_translations "
                   "WHERE clientId = ? AND translatedPath = ? AND originalPath != ?",
                   clientId_, translatedPath, excluding)
               > 0;
    }

    db::Connection& db_;
    const QString& clientId_;
    QHash<QString, QString> translations_;
    bool preloaded_ = false;
    // A row was stored, and the sidecar's sources marked changed.
    bool stored_ = false;
};

QCoro::Task<QStringList> PathTranslator::translateAll(QStringList paths) {
    const PathTranslatorGate::Hold hold = co_await gate_.acquire();
    QStringList results = co_await translateInTransaction(std::move(paths));
    co_return results;
}

QCoro::Task<std::optional<QStringList>> PathTranslator::storedTranslations(QStringList paths) {
    const PathTranslatorGate::Hold hold = co_await gate_.acquire();
    const QString clientId = clientId_;
    auto body = [&paths, &clientId](db::Connection& db) -> std::optional<QStringList> {
        if (Batch::rowsWorthReadingWhole(db, clientId, paths.size())) {
            db::StoredTranslationRows rows(db, clientId);
            return storedTranslations(rows, paths);
        }
        Batch batch(db, clientId);
        return lookUpEach(paths, [&](const QString& path) { return batch.storedTranslation(path); });
    };
    std::optional<QStringList> results = co_await stateDB_->dbPool().read(std::move(body));
    co_return results;
}

QCoro::Task<std::shared_ptr<db::StoredTranslationRows>> PathTranslator::readStoredRows(qsizetype expectedPaths) {
    const PathTranslatorGate::Hold hold = co_await gate_.acquire();
    const QString clientId = clientId_;
    auto body = [expectedPaths, &clientId](db::Connection& db) -> std::shared_ptr<db::StoredTranslationRows> {
        if (!Batch::rowsWorthReadingWhole(db, clientId, expectedPaths)) {
            return nullptr;
        }
        return std::make_shared<db::StoredTranslationRows>(db, clientId);
    };
    std::shared_ptr<db::StoredTranslationRows> rows = co_await stateDB_->dbPool().read(std::move(body));
    co_return rows;
}

std::optional<QStringList> PathTranslator::storedTranslations(db::StoredTranslationRows& rows,
                                                              const QStringList& paths) {
    return lookUpEach(paths, [&](const QString& path) { return rows.find(path); });
}

QCoro::Task<QStringList> PathTranslator::translateInTransaction(QStringList paths) {
    const QString clientId = clientId_;
    auto body = [&paths, &clientId](db::Connection& db) {
        Batch batch(db, clientId);
        batch.preloadWhenLarge(paths.size());
        QStringList translated;
        translated.reserve(paths.size());
        for (const QString& path : paths) {
            translated.append(batch.translate(path));
        }
        return translated;
    };
    QStringList results = co_await stateDB_->dbPool().write(std::move(body));
    co_return results;
}

}  // namespace quillborn
