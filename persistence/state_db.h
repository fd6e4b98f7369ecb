#pragma once

// StateDB: the service's state database, "state.sqlite". Every operation is a
// coroutine that runs as exactly one read (a consistent snapshot on a reader
// connection) or one write (one transaction on the single writer) of the pool,
// unless its comment says otherwise, and is scoped by the backup client
// identifier it takes, matched exactly. Database errors (SQLite::Exception,
// db::RowDecodingError among them) reach the caller unchanged; a failed write
// leaves none of its changes.
//
// Each consumer sees it through a narrow view of its own (indexer_store.h,
// backup_run_store.h, photos_pass_store.h, restore_store.h); StateDB
// implements them all.
//
// Local paths on Linux are case-sensitive, so the subtree tests (a server path
// at or under a selection root, a local path directly inside a folder) compare
// paths exactly, byte for byte, never with LIKE's ASCII case folding.

#include "core/case_error.h"
#include "core/clock.h"
#include "persistence/backup_run_store.h"
#include "persistence/database_pool.h"
#include "persistence/event_counts.h"
#include "persistence/indexer_store.h"
#include "persistence/photos_pass_store.h"
#include "persistence/photos_reconcile.h"
#include "persistence/photos_records.h"
#include "persistence/photos_settings.h"
#include "persistence/restore_store.h"
#include "persistence/state_records.h"
#include "persistence/upload_evidence_record.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

enum class StateDBCleanupErrorCase { refusingToDeleteActiveClient, emptyClientId };

struct StateDBOptions {
    // Wall time for "now" (claims, removals, quarantine stamps). Must outlive
    // the StateDB.
    const Clock& clock;
    // The current user's home folder for the bookmark rule. Required.
    std::function<QString()> homeFolder;
};

class StateDB final : public IndexerStore, public BackupRunStore, public PhotosPassStore, public RestoreStore {
public:
    class CleanupError : public CaseError<CleanupError, StateDBCleanupErrorCase> {
    public:
        static CleanupError refusingToDeleteActiveClient(QString clientId);
        static CleanupError emptyClientId();

        // The refused identifier; empty for emptyClientId.
        const QString& clientId() const { return clientId_; }
        QString description() const;

        friend bool operator==(const CleanupError& a, const CleanupError& b) {
            return a.kind() == b.kind() && a.clientId_ == b.clientId_;
        }

    private:
        CleanupError(Case kind, QString clientId);
        QString clientId_;
    };

    struct OtherAccountsSummary {
        qint64 accountCount = 0;
        qint64 folderCount = 0;
        friend bool operator==(const OtherAccountsSummary&, const OtherAccountsSummary&) = default;
    };

    struct SubtreeStats {
        qint64 fileCount = 0;
        qint64 totalBytes = 0;
        friend bool operator==(const SubtreeStats&, const SubtreeStats&) = default;
    };

    // The tables in which other accounts are looked for, in this order.
    static const QStringList& cleanupScopedTables();

    // "state.sqlite" in the database folder (Database::url); `dataRoot`
    // replaces $XDG_DATA_HOME when given.
    static QString defaultURL(const QString& dataRoot = {});

    // Opens the pool (folder, start-up recovery, configuration) and applies the
    // state migrations. Throws when opening or a migration fails.
    // Throws std::invalid_argument when options.homeFolder is missing.
    StateDB(const QString& databasePath, StateDBOptions options);
    ~StateDB();

    StateDB(const StateDB&) = delete;
    StateDB& operator=(const StateDB&) = delete;

    db::DatabasePool& dbPool() { return *pool_; }
    QDateTime now() const;
    QString homeFolder() const;

    // ---- Account scoping -------------------------------------------------

    // Deletes every row of the client from all its tables and its own
    // settings keys. The account-wide Photos keys go too, unless another
    // client still has Photos rows.
    QCoro::Task<void> deleteAllForClient(QString clientId);
    QCoro::Task<void> deleteLocalBackupStateForClient(QString clientId, std::optional<QString> activeClientId);
    // In-transaction body: every row of that exact identifier in the
    // cleanup-scoped tables, its path translations, upload ledger, Photos rows
    // and per-client settings keys.
    static void deleteLocalBackupState(db::Connection& db, const QString& clientId);
    QCoro::Task<QSet<QString>> clientIdsInCleanupScopedTables();
    QCoro::Task<OtherAccountsSummary> otherAccountsLocalSummary(QString activeClientId);
    // Returns the number of other accounts found and cleared.
    QCoro::Task<qint64> clearOtherAccountsLocalState(QString activeClientId);

    // ---- Photos settings --------------------------------------------------

    QCoro::Task<PhotosSettings> photosSettings();
    // All four rows or none.
    QCoro::Task<void> setPhotosSettings(PhotosSettings settings);
    QCoro::Task<std::optional<QDateTime>> photosLastRunAt();
    QCoro::Task<void> setPhotosLastRunAt(QDateTime at);

    // ---- Photos assets, resources and albums ------------------------------
    // Saves follow the records' save rule (update by key, else insert).

    struct PhotoAlbumSummary {
        QString title;
        qint64 count = 0;
        friend bool operator==(const PhotoAlbumSummary&, const PhotoAlbumSummary&) = default;
    };

    struct PhotosStats {
        qint64 totalAssets = 0;
        qint64 footprintBytes = 0;  // once per distinct uploaded content hash, its largest size
        friend bool operator==(const PhotosStats&, const PhotosStats&) = default;
    };

    // Saves the asset and, when it has a local identifier, points that
    // identifier at it. A non-finite duration is stored as 0 (SQLite keeps NaN
    // as NULL, which the NOT NULL column refuses, for every later pass too).
    QCoro::Task<void> upsertPhotoAsset(PhotoAsset asset) override;
    QCoro::Task<void> upsertPhotoResource(PhotoResource resource) override;
    // In array order, one transaction; an empty array opens none.
    QCoro::Task<void> upsertPhotoAlbums(QList<PhotoAlbum> albums) override;
    // Deletes the album's members, then inserts the given ones in order; a
    // repeated asset keeps its first position.
    QCoro::Task<void> replaceAlbumMembers(QString clientId, QString albumId, QList<PhotoAlbumMember> members) override;
    // From the local-identifier map, else from any asset row with that identifier.
    QCoro::Task<std::optional<QString>> photoAssetKey(QString clientId, QString localIdentifier) override;
    // The key the identifier maps to when every resource of that asset is on
    // the server and the stored modification date is the same whole second.
    QCoro::Task<std::optional<QString>> reusablePhotoAssetKey(QString clientId, QString localIdentifier,
                                                              std::optional<QDateTime> modificationDate);
    // The same test for every local identifier of the client, in one read.
    QCoro::Task<PhotoReuseIndex> photoReuseIndex(QString clientId) override;
    // Any uploaded resource of the client with those bytes.
    QCoro::Task<std::optional<PhotoResource>> uploadedPhotoResource(QString clientId, QString contentHash) override;
    QCoro::Task<PhotosStats> photosStats(QString clientId);
    // Albums with members: most members first, equal counts by title.
    QCoro::Task<QList<PhotoAlbumSummary>> photoAlbumSummaries(QString clientId);

    QCoro::Task<PhotosManifestSnapshot> photosManifestSnapshot(QString clientId);
    static PhotosManifestSnapshot loadPhotosManifestSnapshot(db::Connection& db, const QString& clientId);
    QCoro::Task<std::optional<PhotoManifestGeneration>> latestPhotoManifestGeneration(QString clientId);
    // Inserts the row; returns it with its assigned id.
    QCoro::Task<PhotoManifestGeneration> recordPhotoManifestGeneration(PhotoManifestGeneration generation);

    // ---- Photos failures and cloud-only skips -----------------------------

    // A skip recorded in that mode for the same modification second, younger
    // than ttl. A skip stamped after `now` is stale: a clock that went back
    // must not pin the asset as skipped.
    QCoro::Task<bool> isCloudOnlySkipCached(QString clientId, QString localIdentifier,
                                            std::optional<QDateTime> modificationDate, QString icloudMode,
                                            double ttlSeconds, QDateTime now) override;
    QCoro::Task<void> recordCloudOnlySkip(QString clientId, QString localIdentifier,
                                          std::optional<QDateTime> modificationDate, QString icloudMode,
                                          QDateTime at) override;
    QCoro::Task<void> clearCloudOnlySkip(QString clientId, QString localIdentifier) override;
    // Counts passes in a row: a failure after `passStartedAt` of a row last
    // failed before it adds one. The description is cut to 500 characters.
    QCoro::Task<void> recordPhotoAssetFailure(QString clientId, QString localIdentifier,
                                              std::optional<QString> originalFilename, QString kind,
                                              QString errorDescription, QDateTime passStartedAt, QDateTime at) override;
    QCoro::Task<void> clearPhotoAssetFailure(QString clientId, QString localIdentifier) override;
    // "readFailed" and "uploadFailed" rows with at least `threshold` passes, latest failure first.
    QCoro::Task<QList<PhotoFailedAsset>> escalatedPhotoFailures(QString clientId, qint64 threshold);
    // Every failure row of the client, latest failure first.
    QCoro::Task<QList<PhotoFailedAsset>> failedPhotoAssets(QString clientId) override;

    // ---- Photos reconcile ---------------------------------------------------

    QCoro::Task<std::optional<qint64>> photosLastTrustedCount();
    // Applies the gate (a refused pass touches nothing), then updates every
    // stored asset's presence record, finalizes candidates when `finalize`,
    // and stores the enumerated count as the new baseline, in one write. A
    // pass that enumerated no asset while assets are stored is refused as
    // suspiciousCountDrop whatever the baseline.
    QCoro::Task<PhotosReconcileReport> reconcilePhotos(QString clientId, QSet<QString> presentAssetKeys,
                                                       PhotosReconcileGateInput gate, double finalizeGraceSeconds,
                                                       qint64 requiredMissingPasses, QDateTime now, bool finalize);

    // ---- Stored items ------------------------------------------------------

    // Also moves the client's listing generation on when a row changed.
    QCoro::Task<StoredListingChange> replaceStoredItems(QList<StoredItem> items, QString clientId) override;
    QCoro::Task<std::optional<StoredItem>> storedItem(QString clientId, QString serverPath) override;
    QCoro::Task<QList<StoredItem>> allStoredItems(QString clientId);
    QCoro::Task<SubtreeStats> serverSubtreeStats(QString clientId, QString serverRootName);

    // ---- Selections --------------------------------------------------------

    QCoro::Task<QList<SelectionPath>> selections(QString clientId) override;
    QCoro::Task<QList<SelectionPath>> activeSelections(QString clientId);
    QCoro::Task<QList<SelectionPath>> inactiveSelections(QString clientId);
    // Creates or reactivates the selection; returns its server root name.
    QCoro::Task<QString> addSelection(QString localPath, QString clientId, std::optional<QByteArray> bookmarkData,
                                      QDateTime addedAt);
    QCoro::Task<void> updateSelectionBookmark(QString localPath, QString clientId, QByteArray bookmarkData);
    QCoro::Task<void> pauseSelection(QString localPath, QString clientId, QDateTime at);
    QCoro::Task<void> resumeSelection(QString localPath, QString clientId, QDateTime at);
    QCoro::Task<void> removeSelection(QString localPath, QString clientId);
    QCoro::Task<void> markSelectionForRemoval(QString localPath, QString clientId, QDateTime at);
    QCoro::Task<void> deleteSelectionRow(QString localPath, QString clientId);
    // Deletes removed selections with nothing left under their root; returns
    // their local paths.
    QCoro::Task<QStringList> garbageCollectRemovedSelections(QString clientId) override;

    // The path is the home folder or lies inside it (plain case-sensitive
    // prefix test on "home/").
    bool isInHomeFolder(const QString& path) const;
    static bool isInHomeFolder(const QString& path, const QString& homeFolder);
    // Puts a backslash before every backslash, underscore and percent sign.
    static QString likeEscaped(const QString& text);
    // `base`, else "base (N)" for the first free N in 2...999, else
    // "base (XXXXXXXX)" from a random UUID. Membership follows canonical
    // equivalence; letter case matters.
    static QString uniqueServerRootName(const QString& base, const QSet<QString>& taken);

    // ---- Backup event queue ----------------------------------------------

    QCoro::Task<void> enqueue(QList<BackupEvent> events) override;
    QCoro::Task<std::optional<BackupEvent>> claimNextPending(QString clientId) override;
    QCoro::Task<QList<ClaimedEvent>> claimPendingVoidingEvidence(QString clientId, int limit) override;
    // The id-based operations return the number of rows changed (0 or 1).
    QCoro::Task<qint64> markEventDone(qint64 id) override;
    QCoro::Task<qint64> resetEventToPending(qint64 id) override;
    QCoro::Task<qint64> markEventFailed(qint64 id, QString error) override;
    QCoro::Task<void> resetStaleInProgress(QString clientId) override;
    QCoro::Task<void> resolveParentId(QString clientId, QString parentLocalPath, qint64 childDepth,
                                      QString parentServerId) override;
    QCoro::Task<EventCounts> eventCounts(QString clientId);
    // Returns the number of events deleted.
    QCoro::Task<qint64> clearEvents(QString clientId) override;

    // ---- Deferred deletions -----------------------------------------------

    QCoro::Task<void> markOrphans(QList<DeferredDeletion> orphans) override;
    QCoro::Task<void> clearReappearedOrphans(QString clientId, QSet<QString> currentOrphanIds) override;
    QCoro::Task<QList<DeferredDeletion>> expiredOrphans(QString clientId, QDateTime olderThan) override;
    QCoro::Task<void> removeDeferredDeletion(QString serverId) override;

    // ---- Translation rows --------------------------------------------------

    QCoro::Task<std::optional<PathTranslation>> pathTranslation(QString originalPath, QString clientId);
    QCoro::Task<std::optional<PathTranslation>> pathTranslationByTranslated(QString translatedPath, QString clientId);
    QCoro::Task<bool> translatedPathTaken(QString translatedPath, QString clientId, QString excluding);
    QCoro::Task<void> upsertPathTranslation(PathTranslation translation);
    QCoro::Task<void> importTranslations(QList<PathTranslation> translations) override;
    QCoro::Task<QList<PathTranslation>> allPathTranslations(QString clientId) override;
    QCoro::Task<SidecarSources> sidecarSources(QString clientId) override;
    QCoro::Task<SidecarSettlement> sidecarSettlement(QString clientId) override;
    QCoro::Task<void> settleSidecar(QString clientId, qint64 generation, QString contentHash) override;
    // In-transaction: the client's translations or selections changed, so its
    // sidecar must be built again. Every writer of either calls it.
    static void noteSidecarSourcesChanged(db::Connection& db, const QString& clientId);
    // In-transaction insert-or-update by (clientId, originalPath).
    static void upsertPathTranslation(db::Connection& db, const PathTranslation& translation);

    // ---- User settings ------------------------------------------------------

    QCoro::Task<std::optional<QString>> userSetting(QString key) override;
    QCoro::Task<void> setUserSetting(QString key, QString value) override;
    // In-transaction forms, for stores that keep settings beside their own rows.
    static std::optional<QString> readSetting(db::Connection& db, const QString& key);
    static void writeSetting(db::Connection& db, const QString& key, const QString& value);

    // ---- Upload evidence ----------------------------------------------------

    // Returns the number of rows deleted.
    QCoro::Task<qint64> invalidateUploadEvidence(QString clientId, QString serverPath) override;
    QCoro::Task<void> recordUploadEvidence(UploadEvidenceRecord record) override;
    // Well-formed rows only, keyed by server path.
    QCoro::Task<QHash<QString, UploadEvidenceRecord>> uploadEvidence(QString clientId) override;
    QCoro::Task<void> applyUploadEvidenceReconciliation(QString clientId, QStringList voidedPaths,
                                                        QHash<QString, QString> bindings) override;
    QCoro::Task<EvidenceForPass> uploadEvidenceForPass(QString clientId, StoredListingChange listing,
                                                       QSet<QString> alsoPaths) override;
    QCoro::Task<void> settleUploadEvidence(QString clientId, QStringList voidedPaths, QHash<QString, QString> bindings,
                                           qint64 listingGeneration, bool unboundChecked) override;
    QCoro::Task<bool> rekeyUploadEvidence(QString clientId, QString from, QString to, QByteArray expectedSha256,
                                          QString serverId) override;

    // ---- Upload ledger ------------------------------------------------------

    QCoro::Task<void> recordSuccessfulUpload(QString clientId, QString serverPath, qint64 localSize,
                                             std::optional<QDateTime> localMtime, QDateTime at) override;
    QCoro::Task<QList<FinishedUploadOutcome>> recordFinishedUploads(QList<FinishedUpload> uploads) override;
    QCoro::Task<void> clearUploadLedgerEntry(QString clientId, QString serverPath);
    QCoro::Task<void> clearUploadLedgerEntries(QString clientId, QStringList serverPaths) override;
    QCoro::Task<QSet<QString>> uploadLedgerPaths(QString clientId) override;
    // Ascending by server path.
    QCoro::Task<QStringList> suspectedUploadLoopPaths(QString clientId, qint64 threshold,
                                                      std::optional<QDateTime> activeSince) override;
    QCoro::Task<void> pruneUploadLedger(QString clientId, QDateTime olderThan) override;

private:
    // The user_settings keys of the client's run marks (run_marks.h).
    static QStringList runMarkKeys(const QString& clientId);
    static void applyEvidenceReconciliationIn(db::Connection& db, const QString& clientId,
                                              const QStringList& voidedPaths, const QHash<QString, QString>& bindings);
    // Evidence rows were written: unbound ones must be checked by the next
    // pass; a bound one was never checked against a listing.
    static void noteEvidenceWritten(db::Connection& db, const QString& clientId, bool bound);
    // Every lifecycle state, oldest first.
    static QList<SelectionPath> selectionsIn(db::Connection& db, const QString& clientId);
    // Returns the rows changed.
    static qint64 markEventDoneIn(db::Connection& db, qint64 id, const QDateTime& at);
    static std::optional<BackupEvent> claimNextPendingIn(db::Connection& db, const QString& clientId,
                                                         const QDateTime& at);
    static std::optional<ClaimedEvent> claimNextVoidingEvidenceIn(db::Connection& db, const QString& clientId,
                                                                  const QDateTime& at);
    static qint64 invalidateUploadEvidenceIn(db::Connection& db, const QString& clientId, const QString& serverPath);
    static FinishedUploadOutcome writeFinishedUpload(db::Connection& db, const FinishedUpload& upload,
                                                     const QDateTime& doneAt);
    static void retireSelection(db::Connection& db, const QString& clientId, const QString& localPath,
                                const QDateTime& at);
    static void setSelectionState(db::Connection& db, const QString& clientId, const QString& localPath,
                                  LifecycleState state, const QDateTime& at);

    StateDBOptions options_;
    std::unique_ptr<db::DatabasePool> pool_;
};

}  // namespace quillborn
