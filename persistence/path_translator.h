#pragma once

// PathTranslator gives every local path of one backup client a server-safe
// path, stores the mapping in the state database so a path translates the
// same way on every run, and keeps two local paths of the client from ever
// sharing a server path.
//
//   translate("/Users/anna/a:b")
//     stored row for the path?            -> its translated path, done
//     translate("/Users/anna")            -> "/Users/anna" (stored on the way)
//     candidate = parent + "/" + substitute("a:b") = "/Users/anna/a_b"
//     taken by another original path?     -> "/Users/anna/a_b (2)", (3), ...
//     store (original, translated), return it
//
// The object belongs to the main thread and runs one translation at a time
// (in call order), so the taken test and the store of one translation never
// interleave with another's. Callers keep it alive until their calls finish.
// Lookups compare texts exactly, as SQLite does.

#include "persistence/path_translator_gate.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace quillborn {

class StateDB;
namespace db {
class StoredTranslationRows;
}

class PathTranslator {
public:
    PathTranslator(std::shared_ptr<StateDB> stateDB, QString clientId);
    PathTranslator(const PathTranslator&) = delete;
    PathTranslator& operator=(const PathTranslator&) = delete;

    const QString& clientId() const { return clientId_; }

    // The stored translation, or a new one that is stored (ancestors first).
    // "/" and "" come back unchanged and store nothing. Throws the database
    // layer's error; a failed translation stores none of its rows.
    QCoro::Task<QString> translate(QString path);

    // The same results, in order, as translate() called for each path in
    // turn, computed and stored in one write transaction: a failure stores
    // none of the batch. For callers with many paths at once (a walk).
    QCoro::Task<QStringList> translateAll(QStringList paths);

    // translateAll's results when every path has its row already, read in one
    // read transaction (beside the database's writes, writing nothing);
    // nothing when a path would need a new row. The unchanged walk of most
    // passes finds all of them.
    QCoro::Task<std::optional<QStringList>> storedTranslations(QStringList paths);

    // The client's rows read whole now, for storedTranslations() of a batch
    // whose paths come later (a walk's, read while the walk runs). Nothing
    // when the table is too large for about `expectedPaths` paths to be
    // worth reading whole.
    QCoro::Task<std::shared_ptr<db::StoredTranslationRows>> readStoredRows(qsizetype expectedPaths);
    // storedTranslations()'s answer from rows read before. Any thread.
    static std::optional<QStringList> storedTranslations(db::StoredTranslationRows& rows, const QStringList& paths);

    // The original path of this client's row with exactly that translated
    // path; nothing when there is none.
    QCoro::Task<std::optional<QString>> reverseTranslate(QString translatedPath);

    // parent + "/" + stem + " (N)" + extension for the first N >= 2 that no
    // other original path of the client holds.
    QCoro::Task<QString> uniqueTranslatedPath(QString parent, QString leaf, QString originalPath);

    // ---- Rules (pure, any thread) ------------------------------------------

    // The 77 code points that may not appear in a server name.
    static const QList<char32_t>& illegalCodePoints();
    static bool isIllegalCodePoint(char32_t codePoint);
    // A character (grapheme) is illegal only when it is exactly one listed
    // code point; a base with a combining mark, or CR LF, is not.
    static bool isIllegalCharacter(const QString& character);

    // One path component made server-safe: illegal characters become "_",
    // horizontal white space is trimmed at both ends, trailing dots and white
    // space are dropped, and an empty result becomes "_".
    static QString substitute(const QString& component);
    static bool containsIllegal(const QString& text);
    // "^" or a control character anywhere, inside combined characters too.
    static bool containsRecentlyAddedIllegal(const QString& text);

private:
    // The whole algorithm for each path inside one write transaction; the
    // caller holds the gate.
    QCoro::Task<QStringList> translateInTransaction(QStringList paths);

    // The translation algorithm inside one write transaction.
    class Batch;

    std::shared_ptr<StateDB> stateDB_;
    QString clientId_;
    PathTranslatorGate gate_;
};

}  // namespace quillborn
