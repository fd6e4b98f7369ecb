#include "persistence/path_translator.h"

#include "persistence/path_translator_numbering.h"
#include "persistence/state_db.h"

#include <utility>

namespace quillborn {

PathTranslator::PathTranslator(StateDB& stateDB, QString clientId)
    : stateDB_(stateDB), clientId_(std::move(clientId))
{
}

QCoro::Task<QString> PathTranslator::translate(QString path)
{
    const PathTranslatorGate::Hold hold = co_await gate_.acquire();
    QString translated = co_await translateHeld(std::move(path));
    co_return translated;
}

QCoro::Task<QString> PathTranslator::translateHeld(QString path)
{
    const std::optional<PathTranslation> stored = co_await stateDB_.pathTranslation(path, clientId_);
    if (stored) {
        co_return stored->translatedPath;
    }
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    if (components.isEmpty()) {
        co_return path;
    }
    QString parent;
    if (components.size() > 1) {
        const QString parentPath = u'/' + components.first(components.size() - 1).join(u'/');
        parent = co_await translateHeld(parentPath);
    }
    const QString leaf = substitute(components.constLast());
    const QString candidate = parent + u'/' + leaf;
    const bool taken = co_await stateDB_.translatedPathTaken(candidate, clientId_, path);
    // g++ 12 miscompiles co_await inside a conditional expression.
    QString result = candidate;
    if (taken) {
        result = co_await uniqueTranslatedPath(parent, leaf, path);
    }
    PathTranslation row{path, result, clientId_};
    co_await stateDB_.upsertPathTranslation(std::move(row));
    co_return result;
}

QCoro::Task<std::optional<QString>> PathTranslator::reverseTranslate(QString translatedPath)
{
    const std::optional<PathTranslation> row =
        co_await stateDB_.pathTranslationByTranslated(std::move(translatedPath), clientId_);
    if (!row) {
        co_return std::nullopt;
    }
    co_return row->originalPath;
}

QCoro::Task<QString> PathTranslator::uniqueTranslatedPath(QString parent, QString leaf, QString originalPath)
{
    const auto [stem, extension] = translator_numbering::splitExtension(leaf);
    for (qint64 n = 2;; ++n) {
        const QString candidate = translator_numbering::numbered(parent, stem, n, extension);
        const bool taken = co_await stateDB_.translatedPathTaken(candidate, clientId_, originalPath);
        if (!taken) {
            co_return candidate;
        }
    }
}

}  // namespace quillborn
