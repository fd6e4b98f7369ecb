#include "persistence/path_translator.h"

#include "persistence/path_translator_numbering.h"
#include "persistence/state_db.h"

#include <QHash>

namespace quillborn {

// Runs on the writer's thread inside its transaction; the translator's gate is
// held meanwhile, so the rows of this client change only through this batch.
class PathTranslator::Batch {
public:
    Batch(db::Connection& db, const QString& clientId) : db_(db), clientId_(clientId) {}

    QString translate(const QString& path)
    {
        // Rows this batch has read or written; parents repeat for every child.
        const auto known = translations_.constFind(path);
        if (known != translations_.constEnd()) {
            return known.value();
        }
        std::optional<QString> stored;
        db_.forEachRow(
            "SELECT translatedPath FROM path_translations WHERE clientId = ? AND originalPath = ?",
            [&](SQLite::Statement& row) { stored = QString::fromUtf8(row.getColumn(0).getText()); }, clientId_,
            path);
        if (stored) {
            translations_.insert(path, *stored);
            return *stored;
        }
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
        return result;
    }

private:
    bool taken(const QString& translatedPath, const QString& excluding)
    {
        return db_.scalarInt64("SELECT COUNT(*) FROM path_translations "
                               "WHERE clientId = ? AND translatedPath = ? AND originalPath != ?",
                               clientId_, translatedPath, excluding)
               > 0;
    }

    db::Connection& db_;
    const QString& clientId_;
    QHash<QString, QString> translations_;
};

QCoro::Task<QStringList> PathTranslator::translateAll(QStringList paths)
{
    const PathTranslatorGate::Hold hold = co_await gate_.acquire();
    QStringList results = co_await translateInTransaction(std::move(paths));
    co_return results;
}

QCoro::Task<QStringList> PathTranslator::translateInTransaction(QStringList paths)
{
    const QString clientId = clientId_;
    auto body = [&paths, &clientId](db::Connection& db) {
        Batch batch(db, clientId);
        QStringList translated;
        translated.reserve(paths.size());
        for (const QString& path : paths) {
            translated.append(batch.translate(path));
        }
        return translated;
    };
    QStringList results = co_await stateDB_.dbPool().write(std::move(body));
    co_return results;
}

}  // namespace quillborn
