#pragma once

// What the indexer needs of the state database, and nothing more: the
// selections it walks, the server listing it stores, the events it queues,
// and the upload ledger and evidence it reconciles. The indexer owns this
// list; StateDB implements it, and the indexer's tests may give it a fake.
// (It lives here, below the indexer, because StateDB must name it.)

#include "persistence/run_marks.h"
#include "persistence/state_records.h"
#include "persistence/upload_evidence_record.h"
#include "persistence/user_settings_store.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quillborn {

class IndexerStore : public virtual UserSettingsStore {
public:
    virtual QCoro::Task<QList<SelectionPath>> selections(QString clientId) = 0;
    virtual QCoro::Task<StoredListingChange> replaceStoredItems(QList<StoredItem> items, QString clientId) = 0;
    virtual QCoro::Task<void> enqueue(QList<BackupEvent> events) = 0;
    // Returns the number of events deleted.
    virtual QCoro::Task<qint64> clearEvents(QString clientId) = 0;
    virtual QCoro::Task<QSet<QString>> uploadLedgerPaths(QString clientId) = 0;
    virtual QCoro::Task<void> clearUploadLedgerEntries(QString clientId, QStringList serverPaths) = 0;
    virtual QCoro::Task<void> pruneUploadLedger(QString clientId, QDateTime olderThan) = 0;
    // Well-formed rows only, keyed by server path.
    virtual QCoro::Task<QHash<QString, UploadEvidenceRecord>> uploadEvidence(QString clientId) = 0;
    virtual QCoro::Task<void> applyUploadEvidenceReconciliation(QString clientId, QStringList voidedPaths,
                                                                QHash<QString, QString> bindings) = 0;
    // The evidence a pass that stored `listing` must check, and the settled
    // rows at `alsoPaths` (read whole when the last check is not known to
    // hold for the listing as it was before).
    virtual QCoro::Task<EvidenceForPass> uploadEvidenceForPass(QString clientId, StoredListingChange listing,
                                                               QSet<QString> alsoPaths) = 0;
    // applyUploadEvidenceReconciliation, and in the same write the mark that
    // every bound row matches listing generation `listingGeneration`;
    // `unboundChecked`: no row is left unbound.
    virtual QCoro::Task<void> settleUploadEvidence(QString clientId, QStringList voidedPaths,
                                                   QHash<QString, QString> bindings, qint64 listingGeneration,
                                                   bool unboundChecked) = 0;

protected:
    ~IndexerStore() = default;
};

}  // namespace quillborn
