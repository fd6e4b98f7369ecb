#pragma once

// The Indexer runs one index pass for one backup client:
//
//   fetch the server listing -> store it as the client's stored items
//     meanwhile: walk every active selection known at the start (workers)
//   read selections; none -> done(0)
//   finish the walks (a selection not walked yet is walked now)
//   clear events, prune the upload ledger, read ledger paths
//   per active selection: diff its walk (events, filtered, seen paths, ...)
//     root missing -> its server copy becomes orphans
//     volume absent / root unreadable -> reported, server copy protected
//   paused selections: server copy protected
//   orphan map, evidence reconciliation, move detection
//   clear ledger rows of unchanged files, enqueue events, sorted orphans
//
// Everything that touches the databases runs on the main thread in that
// order; only the file-system walk and the probes run on worker threads. The
// walks overlap the listing but change nothing: a failed or cancelled
// listing drops them, and until they all ended nothing but the stored items
// was written, so a pass cancelled while walking leaves the events as they were.

#include "api/backup_policy.h"
#include "api/files_api.h"
#include "core/cancellation.h"
#include "core/clock.h"
#include "indexer/indexer_error.h"
#include "indexer/local_walker.h"
#include "indexer/server_date.h"
#include "persistence/indexer_store.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quillborn {

class PathTranslator;

// Owned by std::shared_ptr: a pass keeps its indexer alive until it ends.
class Indexer : public QObject, public std::enable_shared_from_this<Indexer> {
    Q_OBJECT

public:
    struct State {
        enum class Case { idle, fetchingServerTree, walkingLocal, diffing, done, failed };
        Case stateCase = Case::idle;
        QString currentPath;         // walkingLocal
        qint64 eventsGenerated = 0;  // done
        QString message;             // failed

        static State make(Case c, QString path = {}, qint64 events = 0, QString message = {}) {
            State s;
            s.stateCase = c;
            s.currentPath = std::move(path);
            s.eventsGenerated = events;
            s.message = std::move(message);
            return s;
        }

        friend bool operator==(const State&, const State&) = default;
    };

    struct OrphanItem {
        QString id;
        bool isFolder = false;
        QString serverPath;
        friend bool operator==(const OrphanItem&, const OrphanItem&) = default;
    };

    struct FilteredItem {
        QString path;
        QString reason;
        friend bool operator==(const FilteredItem&, const FilteredItem&) = default;
    };

    struct IndexResult {
        qint64 eventCount = 0;
        QList<OrphanItem> orphans;
        QList<FilteredItem> filtered;
        QStringList unreachableSelections;
        QStringList inaccessibleSelections;
        friend bool operator==(const IndexResult&, const IndexResult&) = default;
    };

    struct RenameCandidate {
        bool isBundle = false;
        qint64 size = 0;
        QDateTime mtime;
        QString serverPath;
        friend bool operator==(const RenameCandidate&, const RenameCandidate&) = default;
    };

    // The parent id of the client's root folder in a listing.
    static QString zeroParentId() { return QStringLiteral("00000000-0000-0000-0000-000000000000"); }
    static QString renameDetectionSettingKey() { return QStringLiteral("rename.detectionEnabled"); }
    // Upload-ledger rows older than this before the pass are pruned.
    static constexpr qint64 uploadLedgerRetentionSeconds = 2592000;  // 30 days
    // How far apart evidence and listing dates may be and still agree.
    static constexpr qint64 evidenceToleranceMs = 1000;
    // A local date and the listed date within this count as unchanged.
    static constexpr qint64 unchangedToleranceMs = 1000;
    // How far a moved file's date may be from its old listed date.
    static constexpr qint64 renameToleranceMs = 2000;
    // The reason shown for a name that is not valid UTF-8.
    static QString unrepresentableNameReason();

    // `walk` supplies file system, mount table, clock and worker pools.
    // `store` is the state database as the indexer sees it.
    Indexer(std::shared_ptr<BackupFilelistProviding> filesAPI, std::shared_ptr<IndexerStore> store, QString clientId,
            QString folderId, QString rootName, WalkEnvironment walk);
    ~Indexer() override;

    const State& state() const { return state_; }
    const QString& clientId() const { return clientId_; }
    const QString& folderId() const { return folderId_; }
    const QString& rootName() const { return rootName_; }

    const std::optional<BackupPolicy>& policy() const { return policy_; }
    void setPolicy(std::optional<BackupPolicy> policy);
    const std::shared_ptr<PathTranslator>& pathTranslator() const { return pathTranslator_; }
    void setPathTranslator(std::shared_ptr<PathTranslator> translator);

    // One index pass. Throws the failing step's error unchanged (state:
    // failed with its text). `cancel` ends the pass at its next await (the
    // listing, a walk, move detection's hashing) with CancelledError.
    QCoro::Task<IndexResult> runIndex(CancellationToken cancel);

    // Upload evidence rows the last pass checked against its listing: rows
    // not yet bound and rows whose listed item changed, or every row when
    // the last check is not known to hold (diagnostics and tests).
    qint64 lastPassEvidenceChecks() const { return lastPassEvidenceChecks_; }

    // "rename.detectionEnabled" absent or "1": on; anything else or a read
    // error (logged): off.
    static QCoro::Task<bool> renameDetectionEnabled(std::shared_ptr<UserSettingsStore> settings);

signals:
    void stateChanged();
    void policyChanged();
    void pathTranslatorChanged();

private:
    struct Pass;
    struct SelectionResult;
    class SelectionDiff;

    void setState(State state);
    QCoro::Task<void> fetchServerTree(Pass& pass, CancellationToken cancel);
    // A selection's walk and, when every walked path had its translation
    // stored already, those translations, read as soon as the walk ended
    // (while the listing may still be on its way).
    struct Walked {
        std::vector<LocalWalker::Entry> entries;
        std::shared_ptr<PathTranslator> translator;  // the one that translated; none: not translated yet
        QStringList paths;
        QStringList translated;
    };
    using WalkOutcome = std::variant<Walked, std::exception_ptr>;
    using WalksAhead = std::map<QString, QCoro::Task<Walked>>;
    static QCoro::Task<Walked> walkAndLookUp(WalkEnvironment env, SelectionPath selection,
                                             std::shared_ptr<PathTranslator> translator, std::size_t expectedEntries,
                                             CancellationToken cancel);
    std::size_t lastWalkSize(const QString& localPath) const;

    // The steps of runIndex, in their order.
    QCoro::Task<IndexResult> runPass(CancellationToken cancel);
    static State failedState(const std::exception_ptr& error);
    WalksAhead startWalks(const QList<SelectionPath>& known, const CancellationToken& token) const;
    QCoro::Task<std::vector<WalkOutcome>> finishWalks(QList<SelectionPath> active, WalksAhead& walksAhead,
                                                      CancellationToken cancel);
    QCoro::Task<void> indexWalkedSelection(SelectionPath selection, WalkOutcome walked, Pass& pass);
    static void skipUnwalkable(const SelectionPath& selection, const WalkError& error, Pass& pass);
    QCoro::Task<void> findOrphans(Pass& pass);
    QCoro::Task<void> clearEventsAndReadLedger(Pass& pass);
    // The rename switch, the reconciled upload evidence and the renames they prove.
    QCoro::Task<void> findRenames(Pass& pass, CancellationToken cancel);
    static IndexResult resultOf(const Pass& pass, qint64 eventCount);

    QCoro::Task<SelectionResult> indexSelection(SelectionPath selection, Walked walked, Pass& pass);
    // The evidence kept after a reconciliation: every kept row at a file
    // orphan's path at least (all rename detection looks up), and how many
    // rows were kept in all.
    struct KeptEvidence {
        QHash<QString, UploadEvidenceRecord> rows;
        qint64 count = 0;
    };
    QCoro::Task<KeptEvidence> reconcileUploadEvidence(Pass& pass);
    QCoro::Task<void> detectRenames(Pass& pass, KeptEvidence evidence, bool enabled, CancellationToken cancel);
    struct MoveProofs {
        qint64 matched = 0;
        qint64 hashed = 0;
        qint64 ambiguous = 0;
    };
    QCoro::Task<MoveProofs> proveMoves(Pass& pass, QMap<QString, QList<qsizetype>> candidatesByOrphan,
                                       QHash<QString, UploadEvidenceRecord> evidence, CancellationToken cancel);
    QCoro::Task<bool> proveMove(Pass& pass, qsizetype index, QString orphanPath, UploadEvidenceRecord record,
                                qint64& hashed, CancellationToken cancel);

    std::shared_ptr<BackupFilelistProviding> filesAPI_;
    std::shared_ptr<IndexerStore> stateDB_;
    QString clientId_;
    QString folderId_;
    QString rootName_;
    WalkEnvironment walk_;
    State state_;
    std::optional<BackupPolicy> policy_;
    std::shared_ptr<PathTranslator> pathTranslator_;
    // Entries of each selection's last walk, by local path: the next walk's
    // list is sized from it.
    std::map<QString, std::size_t> lastWalkSizes_;
    qint64 lastPassEvidenceChecks_ = 0;
};

// Helpers of the pass, pure, exposed for tests.
namespace indexing {

// Paths that belong to the system itself or cannot be resolved are never
// orphans (the unresolvable ones are logged).
bool isOrphanCandidate(const QString& serverPath, const StoredItem& item);

// Photos backup paths (PhotosStorage::isReservedServerPath).
bool isReservedPhotosServerPath(const QString& serverPath);

// Still the same regular file of that size and date (to the millisecond).
bool candidateStillMatches(const FileSystem& fileSystem, const Indexer::RenameCandidate& candidate,
                           const QString& localPath);

}  // namespace indexing

}  // namespace quillborn
