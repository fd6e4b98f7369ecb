/*
 * Keeps two records of finished uploads per client and server path. The evidence table holds the
 * checksum, size and optional server id of what was sent, and the ledger counts how often a file
 * went up again unchanged. Single uploads and batches share the same two write helpers, and a
 * batch runs in one write in which a failed part does not stop the rest. Evidence writes are
 * followed by noteEvidenceWritten in the same write. The ledger is read back to find paths that
 * keep being uploaded without a change.
 */
#include "persistence/photos_storage.h"
#include "persistence/state_db.h"

namespace quillborn {

// ---- Upload evidence ----------------------------------------------------------

qint64 StateDB::invalidateUploadEvidenceIn(db::Connection& db, const QString& clientId, const QString& serverPath) {
    // Returns the number of rows deleted, 0 if the path had no evidence. Taking the connection
    // lets a caller make this part of a larger write.
    return qint64(
        db.execute("DELETE FROM upload_evidence WHERE clientId = ? AND serverPath = ?", clientId, serverPath));
}

QCoro::Task<qint64> StateDB::invalidateUploadEvidence(QString clientId, QString serverPath) {
    co_return co_await pool_->write(
        [&](db::Connection& db) { return invalidateUploadEvidenceIn(db, clientId, serverPath); });
}

namespace {

// Keeps one row per client and path by trying the UPDATE first and inserting when it finds
// nothing.
void writeUploadEvidence(db::Connection& db, const UploadEvidenceRecord& record) {
    const int updated = db.execute(
        "UPDATE upload_evidence SET sha256 = ?, size = ?, modified = ?, serverId = ?, "
        "uploadedAt = ? WHERE clientId = ? AND serverPath = ?",
        record.sha256, record.size, record.modified, record.serverId, record.uploadedAt, record.clientId,
        record.serverPath);
    // SQLite counts a matched row as changed even if the new values equal the old ones, so 0 means
    // that the row is missing.
    if (updated == 0) {
        record.insert(db);
    }
}

// Tracks runs of uploads of the same content, judged by size and modification time. Three uploads
// with equal values bring the counter to 1, 2 and 3; a fourth with another size sets it back to 1
// and starts a new firstUploadedAt.
void writeSuccessfulUpload(db::Connection& db, const QString& clientId, const QString& serverPath, qint64 localSize,
                           const std::optional<QDateTime>& localMtime, const QDateTime& at) {
    bool found = false;
    bool unchanged = false;
    db.forEachRow(
        "SELECT localSize, localMtime FROM upload_ledger WHERE clientId = ? AND serverPath = ?",
        [&](auto& row) {
            found = true;
            // The size must be equal, while the times are compared by sameWholeSecond and not by
            // ==. Both must agree for the run to go on.
            unchanged = db::readInt64(row, "localSize") == localSize
                        && sameWholeSecond(db::readOptionalDate(row, "localMtime"), localMtime);
        },
        clientId, serverPath);
    // Leaves firstUploadedAt alone, so that it still marks the start of the run.
    if (found && unchanged) {
        db.execute(
            "UPDATE upload_ledger SET consecutiveUnchangedUploads = consecutiveUnchangedUploads + 1, "
            "lastUploadedAt = ? WHERE clientId = ? AND serverPath = ?",
            at, clientId, serverPath);
        return;
    }
    // Serves both a missing row and a changed file. On conflict the values offered by the INSERT,
    // reached through "excluded", replace the old ones. The time is bound twice because a new run
    // starts and was last seen at the same moment.
    db.execute(
        "INSERT INTO upload_ledger (clientId, serverPath, localSize, localMtime, "
        "consecutiveUnchangedUploads, firstUploadedAt, lastUploadedAt) VALUES (?, ?, ?, ?, 1, ?, ?) "
        "ON CONFLICT(clientId, serverPath) DO UPDATE SET localSize = excluded.localSize, "
        "localMtime = excluded.localMtime, consecutiveUnchangedUploads = 1, "
        "firstUploadedAt = excluded.firstUploadedAt, lastUploadedAt = excluded.lastUploadedAt",
        clientId, serverPath, localSize, localMtime, at, at);
}

}  // namespace

QCoro::Task<void> StateDB::recordUploadEvidence(UploadEvidenceRecord record) {
    // The record and the note about it go into one write, so neither is stored without the other.
    // The flag tells whether the record already has a server id.
    co_await pool_->write([&](db::Connection& db) {
        writeUploadEvidence(db, record);
        noteEvidenceWritten(db, record.clientId, record.serverId.has_value());
    });
}

// Returns the evidence keyed by server path.
QCoro::Task<QHash<QString, UploadEvidenceRecord>> StateDB::uploadEvidence(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        QHash<QString, UploadEvidenceRecord> evidence;
        db.forEachRow(
            "SELECT * FROM upload_evidence WHERE clientId = ?",
            [&](auto& row) {
                UploadEvidenceRecord record = UploadEvidenceRecord::fromRow(row);
                // A malformed row is left out without an error, so to the caller the path looks as
                // if it had no evidence.
                if (record.isWellFormed()) {
                    evidence.insert(record.serverPath, std::move(record));
                }
            },
            clientId);
        return evidence;
    });
}

QCoro::Task<void> StateDB::applyUploadEvidenceReconciliation(QString clientId, QStringList voidedPaths,
                                                             QHash<QString, QString> bindings) {
    // Returns early so that an empty reconciliation does not start a write.
    if (voidedPaths.isEmpty() && bindings.isEmpty()) {
        co_return;
    }
    co_await pool_->write(
        [&](db::Connection& db) { applyEvidenceReconciliationIn(db, clientId, voidedPaths, bindings); });
}

// Moves evidence to another server path, for a file that has changed place on the server with the
// same content. Returns false and changes nothing if the stored record does not fit.
QCoro::Task<bool> StateDB::rekeyUploadEvidence(QString clientId, QString from, QString to, QByteArray expectedSha256,
                                               QString serverId) {
    co_return co_await pool_->write([&](db::Connection& db) {
        std::optional<UploadEvidenceRecord> record;
        db.forEachRow(
            "SELECT * FROM upload_evidence WHERE clientId = ? AND serverPath = ?",
            [&](auto& row) { record = UploadEvidenceRecord::fromRow(row); }, clientId, from);
        // The checksum and the server id must both match what the caller expects. A record without
        // a server id is refused, as nothing ties it to the file that was moved.
        if (!record || record->sha256 != expectedSha256 || !record->serverId || *record->serverId != serverId) {
            return false;
        }
        // Clears the target as well, so that older evidence there cannot stand beside or block the
        // moved record. Equal paths work too: the row is deleted and then written again.
        db.execute("DELETE FROM upload_evidence WHERE clientId = ? AND serverPath IN (?, ?)", clientId, from, to);
        record->serverPath = to;
        record->insert(db);
        // The flag is true because the check above has made sure of a server id.
        noteEvidenceWritten(db, clientId, true);
        return true;
    });
}

// ---- Upload ledger ------------------------------------------------------------

QCoro::Task<void> StateDB::recordSuccessfulUpload(QString clientId, QString serverPath, qint64 localSize,
                                                  std::optional<QDateTime> localMtime, QDateTime at) {
    co_await pool_->write(
        [&](db::Connection& db) { writeSuccessfulUpload(db, clientId, serverPath, localSize, localMtime, at); });
}

// Finishes one upload in up to three steps: event, ledger, evidence. Each has its own try block,
// so one that fails does not keep the others from being stored. doneAt is the time for the event,
// upload.at the one for the ledger.
BackupRunStore::FinishedUploadOutcome StateDB::writeFinishedUpload(db::Connection& db, const FinishedUpload& upload,
                                                                   const QDateTime& doneAt) {
    FinishedUploadOutcome outcome;
    // A failed statement undoes only itself; the transaction goes on.
    try {
        // True when the update reached a row; an event id that matches nothing gives false.
        outcome.eventDone = markEventDoneIn(db, upload.eventId, doneAt) > 0;
    } catch (const std::exception&) {
    }
    if (upload.ledger) {
        try {
            writeSuccessfulUpload(db, upload.clientId, upload.serverPath, upload.ledger->localSize,
                                  upload.ledger->localMtime, upload.at);
        } catch (const std::exception&) {
            // The ledger only feeds a warning.
        }
    }
    if (upload.evidence) {
        try {
            writeUploadEvidence(db, *upload.evidence);
        } catch (const std::exception& error) {
            // The failure is handed back as text instead of thrown, and recordFinishedUploads uses
            // it to leave this record out of its notes.
            outcome.evidenceFailure = QString::fromUtf8(error.what());
        }
    }
    return outcome;
}

QCoro::Task<QList<BackupRunStore::FinishedUploadOutcome>> StateDB::recordFinishedUploads(
    QList<FinishedUpload> uploads) {
    if (uploads.isEmpty()) {
        co_return {};
    }
    // Taken once, so all events of the batch get the same completion time.
    const QDateTime doneAt = now();
    co_return co_await pool_->write([&](db::Connection& db) {
        QList<FinishedUploadOutcome> outcomes;
        outcomes.reserve(uploads.size());
        // Noted once per client and kind, not once per file.
        QSet<std::pair<QString, bool>> written;
        for (const FinishedUpload& upload : uploads) {
            // Adds one outcome per upload in the same order, so the caller can match them by
            // index.
            outcomes.append(writeFinishedUpload(db, upload, doneAt));
            // Evidence that failed to be written must not be noted as written. Fifty good records
            // of one client, thirty of them with a server id, leave two entries in the set and so
            // cause two notes.
            if (upload.evidence && !outcomes.constLast().evidenceFailure) {
                written.insert({upload.evidence->clientId, upload.evidence->serverId.has_value()});
            }
        }
        for (const auto& [clientId, bound] : std::as_const(written)) {
            noteEvidenceWritten(db, clientId, bound);
        }
        return outcomes;
    });
}

// The one-path form of clearUploadLedgerEntries.
QCoro::Task<void> StateDB::clearUploadLedgerEntry(QString clientId, QString serverPath) {
    QStringList paths;
    paths.append(serverPath);
    co_await clearUploadLedgerEntries(std::move(clientId), std::move(paths));
}

QCoro::Task<void> StateDB::clearUploadLedgerEntries(QString clientId, QStringList serverPaths) {
    if (serverPaths.isEmpty()) {
        co_return;
    }
    // All paths go in one write, so they disappear together. A path without an entry is passed
    // over.
    co_await pool_->write([&](db::Connection& db) {
        for (const QString& path : serverPaths) {
            db.execute("DELETE FROM upload_ledger WHERE clientId = ? AND serverPath = ?", clientId, path);
        }
    });
}

QCoro::Task<QSet<QString>> StateDB::uploadLedgerPaths(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        QSet<QString> paths;
        db.forEachRow(
            "SELECT serverPath FROM upload_ledger WHERE clientId = ?",
            [&](auto& row) { paths.insert(db::textAt(row, 0)); }, clientId);
        return paths;
    });
}

// Lists the paths whose run of unchanged uploads has reached the threshold, which is inclusive:
// with 3, a file is listed from its third equal upload on.
QCoro::Task<QStringList> StateDB::suspectedUploadLoopPaths(QString clientId, qint64 threshold,
                                                           std::optional<QDateTime> activeSince) {
    co_return co_await pool_->read([&](db::Connection& db) {
        QStringList paths;
        const auto collect = [&](auto& row) { paths << db::textAt(row, 0); };
        // With activeSince, a path whose last upload is older is left out even if its counter is
        // high. The limit itself still counts as recent.
        if (activeSince) {
            db.forEachRow(
                "SELECT serverPath FROM upload_ledger WHERE clientId = ? AND consecutiveUnchangedUploads >= ? "
                "AND lastUploadedAt >= ? ORDER BY serverPath ASC",
                collect, clientId, threshold, *activeSince);
        } else {
            db.forEachRow(
                "SELECT serverPath FROM upload_ledger WHERE clientId = ? AND consecutiveUnchangedUploads >= ? "
                "ORDER BY serverPath ASC",
                collect, clientId, threshold);
        }
        return paths;
    });
}

// An entry last uploaded exactly at olderThan stays. Pruning also forgets the counter, so the next
// upload of that path starts again at 1. serverSubtreeStats reads this table too and no longer
// counts a pruned file unless it is among the stored items.
QCoro::Task<void> StateDB::pruneUploadLedger(QString clientId, QDateTime olderThan) {
    co_await pool_->write([&](db::Connection& db) {
        db.execute("DELETE FROM upload_ledger WHERE clientId = ? AND lastUploadedAt < ?", clientId, olderThan);
    });
}

}  // namespace quillborn
