// Puts the client's path translations on the server as one small JSON file in
// its root folder, so a restore can give restored items their local names
// back. Uploaded only when the entries changed since the last recorded
// upload, or when the server no longer holds the file. Never fails the run.
//
// Built only when its sources (translations, selections) changed since the
// last run settled them, or the server no longer holds what was settled:
// building and hashing a large client's sidecar to find it unchanged cost
// most of an unchanged run.

#include "api/file_metadata.h"
#include "core/freed_memory.h"
#include "core/on_worker.h"
#include "engine/backup_engine.h"
#include "engine/engine_log.h"
#include "engine/listed_file_search.h"
#include "persistence/translations_sidecar.h"

#include <QScopeGuard>

namespace quillborn {

namespace {

QString storedHashKey(const QString& clientId) {
    return QStringLiteral("translationsSidecarContentHash.") + clientId;
}

void logWriteFailure(const std::exception_ptr& error) {
    engineLog().error(QStringLiteral("Translations sidecar write failed (non-fatal): %1"),
                      {log::pub(engineErrorText(error))});
}

// The sidecar and the hash of its entries.
struct PreparedSidecar {
    TranslationsSidecar sidecar;
    QString contentHash;
};

// The sidecar of the sources at one generation: none when they give none.
struct BuiltSidecar {
    qint64 generation = 0;
    std::optional<PreparedSidecar> prepared;
};

// The sidecar of the client's translations and selections; none when the rows
// cannot be read (logged). Building and hashing a hundred thousand entries
// takes a good part of a second, so it runs on a worker.
QCoro::Task<std::optional<BuiltSidecar>> prepareSidecar(std::shared_ptr<BackupRunStore> db, QString clientId,
                                                        Clock* clock, QThreadPool& workers) {
    SidecarSources sources;
    std::exception_ptr error;
    try {
        sources = co_await db->sidecarSources(clientId);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        logWriteFailure(error);
        co_return std::nullopt;
    }
    BuiltSidecar built{sources.generation, std::nullopt};
    if (sources.translations.isEmpty()) {
        co_return built;
    }
    auto prepare = [selections = std::move(sources.selections), translations = std::move(sources.translations),
                    clientId, now = clock->now()](const std::atomic<bool>&) mutable -> std::optional<PreparedSidecar> {
        TranslationsSidecar sidecar = TranslationsSidecar::build(selections, translations, clientId, now);
        freeInPortions(translations);
        if (sidecar.translations().isEmpty()) {
            return std::nullopt;
        }
        QString hash = sidecar.contentHash();
        return PreparedSidecar{std::move(sidecar), std::move(hash)};
    };
    const CancellationToken toTheEnd = CancellationToken::none();  // short, and owns what it reads
    built.prepared = co_await onWorker(workers, std::move(prepare), toTheEnd);
    co_return built;
}

// The server holds these entries already: the hash recorded at the last upload
// matches, and this run's listing (the stored items) still has the file.
QCoro::Task<bool> serverHoldsSidecar(std::shared_ptr<BackupRunStore> db, QString clientId, QString contentHash,
                                     QString filename) {
    const QString key = storedHashKey(clientId);
    std::optional<QString> storedHash;
    try {
        storedHash = co_await db->userSetting(key);
    } catch (...) {
        storedHash.reset();
    }
    if (!storedHash || *storedHash != contentHash) {
        co_return false;
    }
    try {
        const QString serverPath = QStringLiteral("/") + filename;
        const std::optional<StoredItem> item = co_await db->storedItem(clientId, serverPath);
        co_return item.has_value() && !item->isFolder;
    } catch (...) {
        co_return false;
    }
}

// The sources have not changed since a run found the server holding their
// sidecar (or found they give none), and the server holds it still.
QCoro::Task<bool> stillSettled(std::shared_ptr<BackupRunStore> db, QString clientId, QString filename) {
    SidecarSettlement settlement;
    try {
        settlement = co_await db->sidecarSettlement(clientId);
    } catch (...) {
        co_return false;
    }
    if (!settlement.stillSettled()) {
        co_return false;
    }
    if (settlement.contentHash.isEmpty()) {
        co_return true;
    }
    co_return co_await serverHoldsSidecar(db, clientId, settlement.contentHash, filename);
}

// Recorded only once the server holds the sidecar (or there is none to send):
// a failed upload leaves the sources unsettled and the next run tries again.
QCoro::Task<void> settle(std::shared_ptr<BackupRunStore> db, QString clientId, qint64 generation, QString contentHash) {
    try {
        co_await db->settleSidecar(clientId, generation, contentHash);
    } catch (...) {
        // Only costs the next run a build.
    }
}

// A server that altered the name would leave a restore without its names.
QCoro::Task<void> checkNameKept(std::shared_ptr<FilesAPI> files, QString rootFolderId, QString filename,
                                QThreadPool* workers, CancellationToken cancel) {
    FilelistReply listing;
    try {
        listing = co_await files->backupFilelistReply(rootFolderId, cancel);
    } catch (...) {
        co_return;
    }
    // The listing of a large backup holds an entry per file: searched in its
    // reply's bytes, not decoded (the decoded listing and its parser held
    // more than twice the whole run's other memory at its end), on a worker.
    auto search = [reply = std::move(listing.bytes), rootFolderId, filename](const std::atomic<bool>&) {
        return listingHoldsFile(reply, filename, rootFolderId);
    };
    const CancellationToken toTheEnd = CancellationToken::none();  // short, and owns what it reads
    const std::optional<bool> found = co_await onWorker(*workers, std::move(search), toTheEnd);
    // A reply that is no file list counts as a failed fetch.
    if (!found || *found) {
        co_return;
    }
    engineLog().error(
        QStringLiteral("Translations sidecar not found verbatim after upload — server may have altered the name: %1"),
        {log::pub(filename)});
}

}  // namespace

QCoro::Task<void> BackupEngine::uploadTranslationsSidecar(CancellationToken cancel) {
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const std::shared_ptr<UploadAPI> uploads = c_.uploadAPI;
    const QString clientId = clientId_;
    const QString rootFolderId = rootFolderId_;
    const QString filename = TranslationsSidecar::filename(clientId);

    if (co_await stillSettled(db, clientId, filename)) {
        co_return;
    }
    ++sidecarBuilds_;
    std::optional<BuiltSidecar> built = co_await prepareSidecar(db, clientId, &clock_, *c_.workers);
    if (!built) {
        co_return;
    }
    const qint64 generation = built->generation;
    if (!built->prepared) {
        co_await settle(db, clientId, generation, QString());
        co_return;
    }
    std::optional<PreparedSidecar> prepared = std::move(built->prepared);
    built.reset();
    // A large backup's sidecar holds two strings per translated path: freed
    // on a worker however this ends, since freeing a hundred thousand entries
    // held the main thread for tens of milliseconds at the run's end; in
    // portions, so that the heap's merges happen there too.
    const auto freedOnWorker = qScopeGuard([&prepared, workers = c_.workers] {
        workers->start([held = std::move(prepared)]() mutable {
            QList<TranslationsSidecar::Entry> entries = held->sidecar.translations();
            held.reset();
            freeInPortions(entries);
        });
        prepared.reset();
    });
    const QString contentHash = prepared->contentHash;
    if (co_await serverHoldsSidecar(db, clientId, contentHash, filename)) {
        co_await settle(db, clientId, generation, contentHash);
        co_return;
    }
    std::exception_ptr error;
    try {
        auto serialize = [sidecar = prepared->sidecar](const std::atomic<bool>&) { return sidecar.serialized(); };
        const QByteArray bytes = co_await onWorker(*c_.workers, std::move(serialize), cancel);
        const QString modified = FileMetadata::formatModified(clock_.now());
        co_await uploads->uploadSmallFile(filename, rootFolderId, modified, bytes, cancel);
        const QString key = storedHashKey(clientId);
        co_await db->setUserSetting(key, contentHash);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        logWriteFailure(error);
        co_return;
    }
    co_await settle(db, clientId, generation, contentHash);
    engineLog().info(QStringLiteral("Translations sidecar uploaded (%1 entries)"),
                     {log::pub(prepared->sidecar.translations().size())});
    const std::shared_ptr<FilesAPI> files = c_.filesAPI;
    co_await checkNameKept(files, rootFolderId, filename, c_.workers, cancel);
}

}  // namespace quillborn
