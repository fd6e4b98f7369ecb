/*
 * Runs the queue of backup events as a small state machine kept in the events table. Events are
 * enqueued, claimed from pending to in progress, and then marked done, marked failed or put back
 * to pending. The functions ending in "In" work on a connection the caller already holds, so that
 * several steps can share one write; the coroutines wrap them and read the clock before they enter
 * the pool. When a folder's server id becomes known, resolveParentId passes it to the pending
 * children.
 */
#include "persistence/path_prefix_range.h"
#include "persistence/state_db.h"

#include <algorithm>

namespace quillborn {

QCoro::Task<void> StateDB::enqueue(QList<BackupEvent> events) {
    if (events.isEmpty()) {
        co_return;
    }
    co_await pool_->write([&](db::Connection& db) {
        for (BackupEvent& event : events) {
            event.insert(db);
        }
    });
}

// Takes the shallowest pending event, then the lowest id, so a depth 0 event with id 9 goes before
// a depth 1 event with id 3. The select and the update must run in the same write; otherwise two
// callers could claim the same row.
std::optional<BackupEvent> StateDB::claimNextPendingIn(db::Connection& db, const QString& clientId,
                                                       const QDateTime& at) {
    // The order is exactly idx_events_pending's, so this reads one entry. The
    // columns are read by position: a claim runs for every file. (One UPDATE
    // with RETURNING costs more than the two statements.) Built with append():
    // g++ 12 reports a false -Warray-bounds on a chain of `+`.
    static const std::string next = std::string("SELECT ")
                                        .append(BackupEvent::listedColumns)
                                        .append(
                                            " FROM events WHERE clientId = ? AND status = 'pending' "
                                            "ORDER BY depth ASC, id ASC LIMIT 1");
    std::optional<BackupEvent> event;
    // fromListedColumns depends on the column order of listedColumns, so the two must change
    // together.
    db.forEachRow(
        next, [&](auto& row) { event = BackupEvent::fromListedColumns(row); }, clientId);
    if (event) {
        // The returned copy is changed along with the row, so the caller sees the event as it is
        // now stored.
        event->status = BackupEvent::Status::inProgress;
        event->updatedAt = at;
        // The other columns keep the values just read.
        db.execute("UPDATE events SET status = ?, updatedAt = ? WHERE id = ?", rawValue(event->status), at, event->id);
    }
    return event;
}

QCoro::Task<std::optional<BackupEvent>> StateDB::claimNextPending(QString clientId) {
    const QDateTime claimedAt = now();
    co_return co_await pool_->write([&](db::Connection& db) { return claimNextPendingIn(db, clientId, claimedAt); });
}

std::optional<BackupRunStore::ClaimedEvent> StateDB::claimNextVoidingEvidenceIn(db::Connection& db,
                                                                                const QString& clientId,
                                                                                const QDateTime& at) {
    std::optional<BackupEvent> event = claimNextPendingIn(db, clientId, at);
    if (!event) {
        return std::nullopt;
    }
    // The event is moved out here; from this point on it must be read through claimed.
    ClaimedEvent claimed{std::move(*event), std::nullopt};
    const BackupEvent& e = claimed.event;
    // Only an upload with both a parent and a server path has its evidence voided. An event
    // without a serverPath names no evidence row to look up.
    if (e.kind == BackupEvent::Kind::uploadFile && e.parentId && e.serverPath) {
        // A failed statement undoes only itself; the claim stands.
        try {
            invalidateUploadEvidenceIn(db, clientId, *e.serverPath);
        } catch (const std::exception& error) {
            // The failure is handed back beside the event instead of thrown, so the caller has to
            // check evidenceFailure before it relies on the old evidence being gone.
            claimed.evidenceFailure = QString::fromUtf8(error.what());
        }
    }
    return claimed;
}

// Claims a run of uploads in one write. The first event of another kind is still claimed but ends
// the batch, so it can only be the last entry. With limit 5 and a queue of upload, upload, other,
// upload, three events are returned and the fourth stays pending.
QCoro::Task<QList<BackupRunStore::ClaimedEvent>> StateDB::claimPendingVoidingEvidence(QString clientId, int limit) {
    const QDateTime claimedAt = now();
    // A limit of zero or less still claims one event, so an empty result means that nothing was
    // pending.
    const qsizetype most = std::max(limit, 1);
    co_return co_await pool_->write([&](db::Connection& db) {
        QList<ClaimedEvent> claimed;
        while (claimed.size() < most) {
            std::optional<ClaimedEvent> next = claimNextVoidingEvidenceIn(db, clientId, claimedAt);
            if (!next) {
                break;
            }
            // Read before the move below, after which next no longer holds a usable event.
            const bool upload = next->event.kind == BackupEvent::Kind::uploadFile;
            claimed.append(std::move(*next));
            if (!upload) {
                break;
            }
        }
        return claimed;
    });
}

// Returns the number of rows changed: 1, or 0 when the id no longer exists. The current status is
// not checked.
qint64 StateDB::markEventDoneIn(db::Connection& db, qint64 id, const QDateTime& at) {
    return qint64(db.execute("UPDATE events SET status = ?, updatedAt = ? WHERE id = ?",
                             rawValue(BackupEvent::Status::done), at, id));
}

QCoro::Task<qint64> StateDB::markEventDone(qint64 id) {
    const QDateTime at = now();
    co_return co_await pool_->write([&](db::Connection& db) { return markEventDoneIn(db, id, at); });
}

// The event rejoins the queue at its old place by depth and id, not at the end, so it may be the
// very next one claimed. An earlier lastError stays in the row.
QCoro::Task<qint64> StateDB::resetEventToPending(qint64 id) {
    const QDateTime at = now();
    co_return co_await pool_->write([&](db::Connection& db) {
        return qint64(db.execute("UPDATE events SET status = ?, updatedAt = ? WHERE id = ?",
                                 rawValue(BackupEvent::Status::pending), at, id));
    });
}

QCoro::Task<qint64> StateDB::markEventFailed(qint64 id, QString error) {
    const QDateTime at = now();
    co_return co_await pool_->write([&](db::Connection& db) {
        return qint64(db.execute("UPDATE events SET status = ?, lastError = ?, updatedAt = ? WHERE id = ?",
                                 rawValue(BackupEvent::Status::failed), error, at, id));
    });
}

// Puts back events whose claim was never finished. Call it only while no claim of this client is
// being worked on, since a running event would become claimable a second time.
QCoro::Task<void> StateDB::resetStaleInProgress(QString clientId) {
    const QDateTime at = now();
    co_await pool_->write([&](db::Connection& db) {
        db.execute("UPDATE events SET status = ?, updatedAt = ? WHERE clientId = ? AND status = ?",
                   rawValue(BackupEvent::Status::pending), at, clientId, rawValue(BackupEvent::Status::inProgress));
    });
}

QCoro::Task<void> StateDB::resolveParentId(QString clientId, QString parentLocalPath, qint64 childDepth,
                                           QString parentServerId) {
    const QDateTime at = now();
    // Direct children only: below the folder (exact bytes, case-sensitive)
    // with no further "/" after the folder's prefix, and of the folder's own
    // walk (its depth plus one). The status and the missing parent are
    // written out so that idx_events_unresolved's condition is seen to hold:
    // the update then reads the folder's range only, not every pending event
    // of that depth.
    const db::PathPrefixRange below = db::PathPrefixRange::below(parentLocalPath);
    // substr counts from 1, hence the plus one. With the prefix "/a/" of 3 bytes the remainder
    // starts at 4: "/a/b.txt" leaves "b.txt", which has no slash and matches, while "/a/c/d"
    // leaves "c/d" and is refused. The cast to BLOB makes substr and instr count bytes instead of
    // characters.
    const qint64 afterPrefix = qint64(below.lower.size()) + 1;
    co_await pool_->write([&](db::Connection& db) {
        db.execute(
            "UPDATE events SET parentId = ?, updatedAt = ?\n"
            "WHERE clientId = ?\n"
            "  AND status = 'pending'\n"
            "  AND depth = ?\n"
            "  AND parentId IS NULL\n"
            "  AND localPath >= ? AND localPath < ?\n"
            "  AND instr(substr(CAST(localPath AS BLOB), ?), X'2F') = 0",
            parentServerId, at, clientId, childDepth, below.lower, below.upper, afterPrefix);
    });
}

QCoro::Task<EventCounts> StateDB::eventCounts(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        // The literals passed in below must equal the stored status texts; a mismatch would show
        // as a count of zero, not as an error.
        const auto count = [&](const char* status) {
            return db.scalarInt64("SELECT COUNT(*) FROM events WHERE clientId = ? AND status = ?", clientId, status);
        };
        return EventCounts{
            .total = db.scalarInt64("SELECT COUNT(*) FROM events WHERE clientId = ?", clientId),
            .pending = count("pending"),
            .inProgress = count("in_progress"),
            .done = count("done"),
            .failed = count("failed"),
        };
    });
}

// Deletes the client's events in every status, including those in progress. Marking such an event
// afterwards changes 0 rows.
QCoro::Task<qint64> StateDB::clearEvents(QString clientId) {
    co_return co_await pool_->write(
        [&](db::Connection& db) { return qint64(db.execute("DELETE FROM events WHERE clientId = ?", clientId)); });
}

}  // namespace quillborn
