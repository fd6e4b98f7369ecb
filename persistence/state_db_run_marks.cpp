// The marks of run_marks.h: generations of the sidecar's sources and of the
// stored listing, and how far the upload evidence has been checked.

#include "persistence/state_db.h"
#include "persistence/stored_items_replacement.h"

namespace quillborn {

namespace {

// Each mark is a user_settings row per client: client "abc" gives
// "translationsSidecarSources.abc". Renaming a prefix orphans the stored marks, and this one would
// then read as generation 0.
QString sidecarSourcesKey(const QString& clientId) {
    return QStringLiteral("translationsSidecarSources.") + clientId;
}
// Holds what settleSidecar wrote last, to be compared with the generation under the sources key.
QString sidecarSettledKey(const QString& clientId) {
    return QStringLiteral("translationsSidecarSettled.") + clientId;
}
// Moved on by replaceStoredItems, and only when rows really changed.
QString listingGenerationKey(const QString& clientId) {
    return QStringLiteral("storedItemsGeneration.") + clientId;
}
// The listing generation the evidence was last checked against. Without this row the next pass
// reads all evidence.
QString evidenceCheckedKey(const QString& clientId) {
    return QStringLiteral("uploadEvidenceCheckedListing.") + clientId;
}
// A flag whose presence alone counts; its value is not read.
QString evidenceUnboundKey(const QString& clientId) {
    return QStringLiteral("uploadEvidenceUnbound.") + clientId;
}

// A generation as stored; 0 when absent or unreadable, so that a mark
// written before it was ever moved on still compares.
qint64 generationIn(const std::optional<QString>& value) {
    // `ok` stays false both for an absent value and for text that is not a number, so one test
    // covers the two.
    bool ok = false;
    const qint64 number = value ? value->toLongLong(&ok) : 0;
    return ok ? number : 0;
}

// The first move inserts 1, which differs from the 0 an absent row reads as; later ones go from 1
// to 2 and so on. Text without leading digits casts to 0 in SQLite and becomes 1, so a damaged
// value repairs itself.
void moveGenerationOn(db::Connection& db, const QString& key) {
    db.execute(
        "INSERT INTO user_settings (key, value) VALUES (?, '1') ON CONFLICT(key) DO UPDATE SET value = "
        "CAST(CAST(value AS INTEGER) + 1 AS TEXT)",
        key);
}

// Past this many paths to look up one by one, one read of every row is
// cheaper (a point lookup costs a few table steps; a scan one per row).
constexpr qsizetype kMostEvidenceLookups = 4096;

// A malformed row is treated like an absent one, so callers do not have to test for it.
std::optional<UploadEvidenceRecord> evidenceAt(db::Connection& db, const QString& clientId, const QString& path) {
    std::optional<UploadEvidenceRecord> found;
    db.forEachRow(
        "SELECT * FROM upload_evidence WHERE clientId = ? AND serverPath = ?",
        [&](auto& row) { found = UploadEvidenceRecord::fromRow(row); }, clientId, path);
    return found && found->isWellFormed() ? found : std::nullopt;
}

// The well-formed rows `sql` selects for the client, into `into`.
void readEvidenceRows(db::Connection& db, const std::string& sql, const QString& clientId,
                      QHash<QString, UploadEvidenceRecord>& into) {
    db.forEachRow(
        sql,
        [&](auto& row) {
            UploadEvidenceRecord record = UploadEvidenceRecord::fromRow(row);
            if (record.isWellFormed()) {
                into.insert(record.serverPath, std::move(record));
            }
        },
        clientId);
}

// Used when the marks do not allow a partial read: every well-formed row goes into `toCheck`. The
// map must be empty on entry, as its size becomes the row count.
void readWholeEvidence(db::Connection& db, const QString& clientId, EvidenceForPass& read) {
    readEvidenceRows(db, "SELECT * FROM upload_evidence WHERE clientId = ?", clientId, read.toCheck);
    read.whole = true;
    read.unboundRead = true;
    read.rowCount = read.toCheck.size();
}

}  // namespace

// Lists every per-client key built above. A new kind of mark has to be added here too, or callers
// that handle a client's marks through this list will miss it.
QStringList StateDB::runMarkKeys(const QString& clientId) {
    return {sidecarSourcesKey(clientId), sidecarSettledKey(clientId), listingGenerationKey(clientId),
            evidenceCheckedKey(clientId), evidenceUnboundKey(clientId)};
}

// ---- The sidecar's sources ------------------------------------------------------

void StateDB::noteSidecarSourcesChanged(db::Connection& db, const QString& clientId) {
    // Runs on the caller's connection, so the generation can move in the same write as the change
    // it stands for.
    moveGenerationOn(db, sidecarSourcesKey(clientId));
}

// Generation and rows come from one read call. The caller should hand this generation to
// settleSidecar: a change made in the meantime has a higher one and so remains visibly unsettled.
QCoro::Task<SidecarSources> StateDB::sidecarSources(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        SidecarSources sources;
        sources.generation = generationIn(readSetting(db, sidecarSourcesKey(clientId)));
        db.forEachRow(
            "SELECT * FROM path_translations WHERE clientId = ?",
            [&](auto& row) { sources.translations.append(PathTranslation::fromRow(row)); }, clientId);
        // Selections are loaded only alongside translations; with none the list stays empty and
        // the query is spared.
        if (!sources.translations.isEmpty()) {
            sources.selections = selectionsIn(db, clientId);
        }
        return sources;
    });
}

// Returns the current generation next to the settled one, so the caller can tell whether the
// sources have changed since.
QCoro::Task<SidecarSettlement> StateDB::sidecarSettlement(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        SidecarSettlement settlement;
        settlement.generation = generationIn(readSetting(db, sidecarSourcesKey(clientId)));
        // "<generation> <content hash>"; the hash is empty when nothing is sent.
        const std::optional<QString> settled = readSetting(db, sidecarSettledKey(clientId));
        const qsizetype space = settled ? settled->indexOf(u' ') : -1;
        bool ok = false;
        // "7 ab12" has its space at index 1 and gives generation 7 with hash "ab12"; "7 " gives 7
        // with an empty hash. No space (-1) or a leading one (0) means there is no number to read.
        const qint64 generation = space > 0 ? settled->left(space).toLongLong(&ok) : 0;
        // An absent or unreadable mark leaves the settled fields at their defaults.
        if (ok) {
            settlement.settledGeneration = generation;
            settlement.contentHash = settled->mid(space + 1);
        }
        return settlement;
    });
}

// `generation` is the one the content was built from, not the current one; passing the current one
// could hide a change made since. The single space is the separator sidecarSettlement splits at.
QCoro::Task<void> StateDB::settleSidecar(QString clientId, qint64 generation, QString contentHash) {
    co_await pool_->write([&](db::Connection& db) {
        writeSetting(db, sidecarSettledKey(clientId), QString::number(generation) + u' ' + contentHash);
    });
}

// ---- The stored listing and the evidence checked against it ------------------------

QCoro::Task<StoredListingChange> StateDB::replaceStoredItems(QList<StoredItem> items, QString clientId) {
    co_return co_await pool_->write([&](db::Connection& db) {
        StoredListingChange change;
        // Read in the same write call that replaces the rows, so the before and after numbers
        // frame exactly this change.
        change.generationBefore = generationIn(readSetting(db, listingGenerationKey(clientId)));
        db::StoredRowChanges rows = db::replaceStoredItemRows(db, items, clientId);
        change.generationAfter = change.generationBefore;
        // An unchanged listing keeps its generation, and evidence checked against it stays in
        // step.
        if (rows.any) {
            moveGenerationOn(db, listingGenerationKey(clientId));
            // Read back rather than computed, because the increment happens in SQL, which also
            // handles absent and unreadable values.
            change.generationAfter = generationIn(readSetting(db, listingGenerationKey(clientId)));
        }
        change.everything = rows.everything;
        change.changedPaths = std::move(rows.paths);
        return change;
    });
}

// Decides between all evidence and just the rows this pass can affect. If the evidence was checked
// at generation 5 and the listing was at 5 before its latest change, only changed paths, unbound
// rows and `alsoPaths` are needed. If it was checked at 4, a change was missed and everything is
// read.
QCoro::Task<EvidenceForPass> StateDB::uploadEvidenceForPass(QString clientId, StoredListingChange listing,
                                                            QSet<QString> alsoPaths) {
    co_return co_await pool_->read([&](db::Connection& db) {
        EvidenceForPass read;
        const std::optional<QString> checked = readSetting(db, evidenceCheckedKey(clientId));
        // Presence is tested on its own because generationIn turns an absent mark into 0, which
        // would match a listing that has never moved.
        const bool inStep = checked && generationIn(checked) == listing.generationBefore && !listing.everything;
        // A path in both sets is counted twice, which is harmless: the sum only estimates the
        // cost.
        if (!inStep || listing.changedPaths.size() + alsoPaths.size() > kMostEvidenceLookups) {
            readWholeEvidence(db, clientId, read);
            return read;
        }
        read.whole = false;
        // Without the mark no unbound row is expected, so the query for them is skipped.
        read.unboundRead = readSetting(db, evidenceUnboundKey(clientId)).has_value();
        if (read.unboundRead) {
            readEvidenceRows(db, "SELECT * FROM upload_evidence WHERE clientId = ? AND serverId IS NULL", clientId,
                             read.toCheck);
        }
        // as_const keeps the loop from detaching the implicitly shared container, which would copy
        // it.
        for (const QString& path : std::as_const(listing.changedPaths)) {
            if (std::optional<UploadEvidenceRecord> record = evidenceAt(db, clientId, path)) {
                read.toCheck.insert(path, std::move(*record));
            }
        }
        for (const QString& path : std::as_const(alsoPaths)) {
            // Already due for a check; going on could put the path into `settled` as well.
            if (read.toCheck.contains(path)) {
                continue;
            }
            if (std::optional<UploadEvidenceRecord> record = evidenceAt(db, clientId, path)) {
                // An unbound row here would have been marked; check it anyway.
                (record->serverId ? read.settled : read.toCheck).insert(path, std::move(*record));
            }
        }
        // The partial maps cannot give the total, so SQL counts the rows. Casting to BLOB makes
        // length() count bytes instead of characters.
        read.rowCount = db.scalarInt64(
            "SELECT COUNT(*) FROM upload_evidence WHERE clientId = ? AND length(CAST(sha256 AS BLOB)) = ? "
            "AND size >= 0",
            clientId, qint64(UploadEvidenceRecord::digestByteCount));
        return read;
    });
}

// Works on the caller's connection, so that the changes and the marks describing them can share
// one write. Voided rows go first, so a binding for a voided path finds no row to update.
void StateDB::applyEvidenceReconciliationIn(db::Connection& db, const QString& clientId, const QStringList& voidedPaths,
                                            const QHash<QString, QString>& bindings) {
    for (const QString& path : voidedPaths) {
        db.execute("DELETE FROM upload_evidence WHERE clientId = ? AND serverPath = ?", clientId, path);
    }
    for (auto binding = bindings.cbegin(); binding != bindings.cend(); ++binding) {
        // Only unbound rows are bound; a server id already stored is kept even if `bindings` names
        // another.
        db.execute(
            "UPDATE upload_evidence SET serverId = ? "
            "WHERE clientId = ? AND serverPath = ? AND serverId IS NULL",
            binding.value(), clientId, binding.key());
    }
}

// Applies the outcome and records the listing generation it was checked against. If a listing
// moved from 5 to 6 and 6 is settled here, the next change starts from 6 and needs only a partial
// read. If settling does not happen the mark stays behind, and the next pass reads everything.
QCoro::Task<void> StateDB::settleUploadEvidence(QString clientId, QStringList voidedPaths,
                                                QHash<QString, QString> bindings, qint64 listingGeneration,
                                                bool unboundChecked) {
    co_await pool_->write([&](db::Connection& db) {
        applyEvidenceReconciliationIn(db, clientId, voidedPaths, bindings);
        writeSetting(db, evidenceCheckedKey(clientId), QString::number(listingGeneration));
        // Cleared only when the unbound rows were part of the check; otherwise the next partial
        // read would leave them out.
        if (unboundChecked) {
            db.execute("DELETE FROM user_settings WHERE key = ?", evidenceUnboundKey(clientId));
        }
    });
}

// To be called in the write that stores the evidence, so that no pass sees the new row without its
// mark.
void StateDB::noteEvidenceWritten(db::Connection& db, const QString& clientId, bool bound) {
    if (bound) {
        // Bound without a check against the listing: check every row next time.
        db.execute("DELETE FROM user_settings WHERE key = ?", evidenceCheckedKey(clientId));
    } else {
        // Makes the next partial read include the unbound rows; the checked generation stays valid
        // for the others.
        writeSetting(db, evidenceUnboundKey(clientId), QStringLiteral("1"));
    }
}

}  // namespace quillborn
