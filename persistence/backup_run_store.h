#pragma once

// What a backup run (the engine) needs of the state database, and nothing
// more: the event queue it works through, the deferred deletions, the upload
// evidence and ledger it records, and what the translations sidecar is made
// from. The engine owns this list; StateDB implements it, and the engine's
// tests may give it a fake. (It lives here, below the engine, because StateDB
// must name it.)

#include "persistence/run_marks.h"
#include "persistence/state_records.h"
#include "persistence/upload_evidence_record.h"
#include "persistence/user_settings_store.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn {

class BackupRunStore : public virtual UserSettingsStore {
public:
    // ---- the event queue; the id-based operations return the rows changed
    virtual QCoro::Task<void> resetStaleInProgress(QString clientId) = 0;
    virtual QCoro::Task<std::optional<BackupEvent>> claimNextPending(QString clientId) = 0;
    // Up to `limit` (at least one) pending events claimed as claimNextPending
    // does, in its order, in one write; each upload with a parent and a server
    // path has that path's upload evidence voided in the same write (a rename
    // must never be proved by a stale file's evidence). A failed voiding
    // leaves the claim standing and is returned as `evidenceFailure`. The
    // claim stops after the first event that is not an upload: a folder's
    // creation resolves the parents of the events behind it, and a move runs
    // before anything behind it is claimed. Empty when nothing is pending.
    struct ClaimedEvent {
        BackupEvent event;
        std::optional<QString> evidenceFailure;
    };
    virtual QCoro::Task<QList<ClaimedEvent>> claimPendingVoidingEvidence(QString clientId, int limit) = 0;
    virtual QCoro::Task<qint64> markEventDone(qint64 id) = 0;
    virtual QCoro::Task<qint64> resetEventToPending(qint64 id) = 0;
    virtual QCoro::Task<qint64> markEventFailed(qint64 id, QString error) = 0;
    // Gives the folder's server id to the pending events directly under it at
    // `childDepth`: a folder selected inside another is walked by both
    // selections, at another depth in each, and each walk's events belong
    // under its own copy of the folder.
    virtual QCoro::Task<void> resolveParentId(QString clientId, QString parentLocalPath, qint64 childDepth,
                                              QString parentServerId) = 0;

    // ---- selections, the stored listing and deferred deletions
    virtual QCoro::Task<QList<SelectionPath>> selections(QString clientId) = 0;
    // Deletes removed selections with nothing left under their root; returns
    // their local paths.
    virtual QCoro::Task<QStringList> garbageCollectRemovedSelections(QString clientId) = 0;
    virtual QCoro::Task<std::optional<StoredItem>> storedItem(QString clientId, QString serverPath) = 0;
    virtual QCoro::Task<void> markOrphans(QList<DeferredDeletion> orphans) = 0;
    virtual QCoro::Task<void> clearReappearedOrphans(QString clientId, QSet<QString> currentOrphanIds) = 0;
    virtual QCoro::Task<QList<DeferredDeletion>> expiredOrphans(QString clientId, QDateTime olderThan) = 0;
    virtual QCoro::Task<void> removeDeferredDeletion(QString serverId) = 0;
    virtual QCoro::Task<QList<PathTranslation>> allPathTranslations(QString clientId) = 0;
    // The translations, then (when there are any) the selections, and the
    // generation they are at, in one read.
    virtual QCoro::Task<SidecarSources> sidecarSources(QString clientId) = 0;
    virtual QCoro::Task<SidecarSettlement> sidecarSettlement(QString clientId) = 0;
    // The server holds the sidecar of sources at `generation` (hash
    // `contentHash`), or they give none (empty hash).
    virtual QCoro::Task<void> settleSidecar(QString clientId, qint64 generation, QString contentHash) = 0;

    // ---- upload evidence and the upload ledger
    // Returns the number of rows deleted.
    virtual QCoro::Task<qint64> invalidateUploadEvidence(QString clientId, QString serverPath) = 0;
    virtual QCoro::Task<void> recordUploadEvidence(UploadEvidenceRecord record) = 0;
    virtual QCoro::Task<bool> rekeyUploadEvidence(QString clientId, QString from, QString to, QByteArray expectedSha256,
                                                  QString serverId) = 0;
    virtual QCoro::Task<void> recordSuccessfulUpload(QString clientId, QString serverPath, qint64 localSize,
                                                     std::optional<QDateTime> localMtime, QDateTime at) = 0;
    // What a finished upload leaves behind, written at once: its event done,
    // and, for a file with a server path, the ledger's entry (`ledger`: the
    // local size and date after the upload) and the evidence.
    struct FinishedUpload {
        qint64 eventId = 0;
        QString clientId;
        QString serverPath;
        struct Ledger {
            qint64 localSize = 0;
            std::optional<QDateTime> localMtime;
        };
        std::optional<Ledger> ledger;
        std::optional<UploadEvidenceRecord> evidence;
        QDateTime at;
    };
    // What became of one upload's records in recordFinishedUploads.
    struct FinishedUploadOutcome {
        bool eventDone = false;  // its event is marked done
        std::optional<QString> evidenceFailure;
    };
    // Several finished uploads' records in one write instead of one per
    // record. A part of an upload's records that fails is left out and the
    // others stand; the outcomes in the same order.
    virtual QCoro::Task<QList<FinishedUploadOutcome>> recordFinishedUploads(QList<FinishedUpload> uploads) = 0;
    // Ascending by server path.
    virtual QCoro::Task<QStringList> suspectedUploadLoopPaths(QString clientId, qint64 threshold,
                                                              std::optional<QDateTime> activeSince) = 0;

protected:
    ~BackupRunStore() = default;
};

}  // namespace quillborn
