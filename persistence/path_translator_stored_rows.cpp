/*
 * Loads one client's translations into a single byte buffer and answers look-ups from a hash table
 * over it. The constructor first copies all texts and then sizes and fills the table, which is not
 * changed afterwards. A look-up encodes the path as UTF-8 and probes with the same hash and step
 * as the fill, so the two must change together.
 */
#include "persistence/path_translator_stored_rows.h"

#include <functional>
#include <string_view>

namespace quillborn::db {

namespace {

std::size_t hashOf(QByteArrayView text) {
    return std::hash<std::string_view>{}(std::string_view(text.data(), std::size_t(text.size())));
}

}  // namespace

StoredTranslationRows::StoredTranslationRows(Connection& db, const QString& clientId) {
    db.forEachRow(
        "SELECT originalPath, translatedPath FROM path_translations WHERE clientId = ?",
        [&](SQLite::Statement& statement) {
            const SQLite::Column original = statement.getColumn(0);
            const SQLite::Column translated = statement.getColumn(1);
            const QByteArrayView originalText(static_cast<const char*>(original.getBlob()), original.getBytes());
            const QByteArrayView translatedText(static_cast<const char*>(translated.getBlob()), translated.getBytes());
            // Offsets, not pointers, because the buffer may move as it grows. The translated
            // offset stays -1 unless the texts differ: "a:b" with "a_b" as the first row gives
            // offsets 0 and 3, both of size 3.
            Row row{bytes_.size(), originalText.size()};
            bytes_.append(originalText);
            if (translatedText != originalText) {
                row.translated = bytes_.size();
                row.translatedSize = translatedText.size();
                bytes_.append(translatedText);
            }
            rows_.push_back(row);
        },
        clientId);
    // At most half full, so a probe ends soon.
    std::size_t capacity = 16;
    // Doubling from 16 keeps a power of two, which the mask needs: 8 rows fit in 16 slots, 9 rows
    // take 32.
    while (capacity < rows_.size() * 2) {
        capacity *= 2;
    }
    slots_.assign(capacity, 0);
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const Row& row = rows_[index];
        std::size_t slot = hashOf(text(row.original, row.originalSize)) & (capacity - 1);
        // Originals are unique per client (the table's key): no duplicate to meet.
        while (slots_[slot] != 0) {
            slot = (slot + 1) & (capacity - 1);
        }
        slots_[slot] = std::uint32_t(index + 1);
    }
}

// Returns the slot holding the key, or the empty slot where the probe ended. The table is at most
// half full, so an empty slot exists and the loop ends even for an unknown key.
std::size_t StoredTranslationRows::slotOf(QByteArrayView key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hashOf(key) & mask;
    while (slots_[slot] != 0) {
        const Row& row = rows_[slots_[slot] - 1];
        if (text(row.original, row.originalSize) == key) {
            return slot;
        }
        slot = (slot + 1) & mask;
    }
    return slot;
}

std::optional<QString> StoredTranslationRows::find(const QString& path) {
    // The required space is an upper bound; the end pointer gives the true length. The buffer is
    // reused, so calls on one object must not overlap.
    key_.resize(encoder_.requiredSpace(path.size()));
    char* end = encoder_.appendToBuffer(key_.data(), path);
    const QByteArrayView key(key_.constData(), end - key_.constData());
    const std::uint32_t found = slots_[slotOf(key)];
    if (found == 0) {
        return std::nullopt;
    }
    const Row& row = rows_[found - 1];
    if (row.translated < 0) {
        return path;
    }
    return QString::fromUtf8(text(row.translated, row.translatedSize));
}

}  // namespace quillborn::db
