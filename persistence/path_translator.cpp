#include "persistence/path_translator.h"

#include "persistence/path_translator_numbering.h"
#include "persistence/state_db.h"

#include <utility>

namespace quillborn {

PathTranslator::PathTranslator(std::shared_ptr<StateDB> stateDB, QString clientId)
    : stateDB_(std::move(stateDB)), clientId_(std::move(clientId)) {}

QCoro::Task<QString> PathTranslator::translate(QString path) {
    const PathTranslatorGate::Hold hold = co_await gate_.acquire();
    // Most paths were translated on an earlier run: one read answers them.
    const std::optional<PathTranslation> stored = co_await stateDB_->pathTranslation(path, clientId_);
    if (stored) {
        co_return stored->translatedPath;
    }
    // The rest of the algorithm (ancestors, taken tests, the store) runs in
    // one write transaction: one round trip instead of several per level, and
    // no other writer can take a candidate between its test and its store.
    QStringList single{path};
    QStringList translated = co_await translateInTransaction(std::move(single));
    co_return translated.constFirst();
}

QCoro::Task<std::optional<QString>> PathTranslator::reverseTranslate(QString translatedPath) {
    const std::optional<PathTranslation> row =
        co_await stateDB_->pathTranslationByTranslated(std::move(translatedPath), clientId_);
    if (!row) {
        co_return std::nullopt;
    }
    co_return row->originalPath;
}

QCoro::Task<QString> PathTranslator::uniqueTranslatedPath(QString parent, QString leaf, QString originalPath) {
    const auto [stem, extension] = translator_numbering::splitExtension(leaf);
    for (qint64 n = 2;; ++n) {
        const QString candidate = translator_numbering::numbered(parent, stem, n, extension);
        const bool taken = co_await stateDB_->translatedPathTaken(candidate, clientId_, originalPath);
        if (!taken) {
            co_return candidate;
        }
    }
}

}  // namespace quillborn
