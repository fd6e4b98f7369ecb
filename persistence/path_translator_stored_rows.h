#pragma once

// One client's stored translations read whole for a large read-only lookup
// (an unchanged walk of a hundred thousand paths and more). The texts stay
// as stored, UTF-8 in one buffer, found through an open-addressing table:
// no string or table node per row. A translation equal to its path (most of
// them) comes back as the caller's own string, shared, not a new one.
// Texts compare byte for byte, as SQLite compares them.

#include "persistence/connection.h"

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillborn::db {

class StoredTranslationRows {
public:
    StoredTranslationRows(Connection& db, const QString& clientId);

    // The stored translation of `path`; nothing when it has no row.
    std::optional<QString> find(const QString& path);

private:
    struct Row {
        qsizetype original = 0;
        qsizetype originalSize = 0;
        qsizetype translated = -1;  // -1: the same text as the original
        qsizetype translatedSize = 0;
    };

    QByteArrayView text(qsizetype at, qsizetype size) const { return QByteArrayView(bytes_).sliced(at, size); }
    std::size_t slotOf(QByteArrayView key) const;

    QByteArray bytes_;
    std::vector<Row> rows_;
    std::vector<std::uint32_t> slots_;  // row index + 1; 0 is empty; a power of two long
    QStringEncoder encoder_{QStringEncoder::Utf8};
    QByteArray key_;  // the path looked up, as UTF-8
};

}  // namespace quillborn::db
