/*
 * Judges whether a pass over the photo library can be trusted, and holds the text and row forms of
 * what the reconcile stores. The gate is a pure function of its input and touches no database: its
 * checks run in a fixed order and the first that applies is the answer. Skip reasons turn into
 * text and back through one spelling, and the stored count is parsed strictly, so damaged text
 * gives no baseline instead of a wrong one. Presence rows are written by updating first and
 * inserting when nothing matched.
 */
#include "persistence/photos_reconcile.h"

#include "persistence/sql_values.h"

#include <array>
#include <charconv>
#include <string>

namespace quillborn {

// There is no default case, so a compiler that warns about unhandled enumerators will point here
// when a reason is added.
QString rawValue(PhotosReconcileSkipReason reason) {
    using R = PhotosReconcileSkipReason;
    switch (reason) {
    case R::cancelled:
        return QStringLiteral("cancelled");
    case R::enumerationIncomplete:
        return QStringLiteral("enumerationIncomplete");
    case R::notFullyAuthorized:
        return QStringLiteral("notFullyAuthorized");
    case R::hiddenExcluded:
        return QStringLiteral("hiddenExcluded");
    case R::suspiciousCountDrop:
        return QStringLiteral("suspiciousCountDrop");
    case R::localIdentifierChurn:
        return QStringLiteral("localIdentifierChurn");
    }
    return {};
}

// Searches by comparing with rawValue, so each spelling exists once and case matters. A new reason
// must also join this array, or its own text reads back as nothing.
std::optional<PhotosReconcileSkipReason> photosReconcileSkipReasonFromRaw(const QString& text) {
    using R = PhotosReconcileSkipReason;
    for (R reason : std::array{R::cancelled, R::enumerationIncomplete, R::notFullyAuthorized, R::hiddenExcluded,
                               R::suspiciousCountDrop, R::localIdentifierChurn}) {
        if (rawValue(reason) == text) {
            return reason;
        }
    }
    return std::nullopt;
}

std::optional<PhotosReconcileSkipReason> PhotosReconcileGate::evaluate(const PhotosReconcileGateInput& input) {
    using R = PhotosReconcileSkipReason;
    if (input.cancelled) {
        return R::cancelled;
    }
    if (!input.enumerationCompleted) {
        return R::enumerationIncomplete;
    }
    if (!input.fullyAuthorized) {
        return R::notFullyAuthorized;
    }
    if (!input.hiddenInclusive) {
        return R::hiddenExcluded;
    }
    // A ratio that is not a number compares false and passes.
    if (input.localIdChurnRatio >= input.maxChurnRatio) {
        return R::localIdentifierChurn;
    }
    // Without a baseline, or with one below the floor, the count is not judged: with a floor of
    // 50, a fall from 49 to 0 passes here.
    if (input.lastTrustedCount && *input.lastTrustedCount >= input.absoluteFloor) {
        const double baseline = double(*input.lastTrustedCount);
        // The division is done in doubles, since whole numbers would cut the fraction to 0. From
        // 100 to 79 is 0.21 and fails a 0.2 limit, 80 gives exactly 0.2 and passes, and growth to
        // 500 gives -4.
        const double fall = (baseline - double(input.enumeratedCount)) / baseline;
        if (fall > input.maxDropFraction) {
            return R::suspiciousCountDrop;
        }
    }
    return std::nullopt;
}

PhotoAssetPresence PhotoAssetPresence::fromRow(const SQLite::Statement& row) {
    return PhotoAssetPresence{
        .clientId = db::readText(row, "clientId"),
        .assetKey = db::readText(row, "assetKey"),
        .lastSeenAt = db::readOptionalDate(row, "lastSeenAt"),
        .firstMissingAt = db::readOptionalDate(row, "firstMissingAt"),
        .lastMissingAt = db::readOptionalDate(row, "lastMissingAt"),
        .missingTrustedPassCount = db::readInt64(row, "missingTrustedPassCount"),
        .finalizedAt = db::readOptionalDate(row, "finalizedAt"),
    };
}

void PhotoAssetPresence::insert(db::Connection& db) const {
    db.execute(
        "INSERT INTO photos_asset_presence (clientId, assetKey, lastSeenAt, firstMissingAt, lastMissingAt, "
        "missingTrustedPassCount, finalizedAt) VALUES (?, ?, ?, ?, ?, ?, ?)",
        clientId, assetKey, lastSeenAt, firstMissingAt, lastMissingAt, missingTrustedPassCount, finalizedAt);
}

// Every field but the two keys is overwritten, so a caller must load the record first to keep
// dates such as firstMissingAt.
void PhotoAssetPresence::save(db::Connection& db) const {
    const int changed = db.execute(
        "UPDATE photos_asset_presence SET lastSeenAt = ?, firstMissingAt = ?, lastMissingAt = ?, "
        "missingTrustedPassCount = ?, finalizedAt = ? WHERE clientId = ? AND assetKey = ?",
        lastSeenAt, firstMissingAt, lastMissingAt, missingTrustedPassCount, finalizedAt, clientId, assetKey);
    if (changed == 0) {
        insert(db);
    }
}

namespace photos_reconcile {

std::optional<qint64> trustedCountFromText(const QString& text) {
    const std::string bytes = text.toStdString();
    size_t start = 0;
    if (!bytes.empty() && bytes[0] == '+') {
        start = 1;  // from_chars takes "-" but not "+"
    }
    const char* first = bytes.data() + start;
    const char* last = bytes.data() + bytes.size();
    // A lone sign, a blank or a second sign is no number.
    if (first == last || (*first == '-' && start == 1) || (*first == '-' && first + 1 == last)) {
        return std::nullopt;
    }
    qint64 value = 0;
    // from_chars skips no blanks and ignores the locale. It stops at the first character that does
    // not fit, so "1a" yields 1 with the end pointer short of last; a number beyond 64 bits sets
    // ec.
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last) {
        return std::nullopt;
    }
    return value;
}

}  // namespace photos_reconcile
}  // namespace quillborn
