// RestoreEngine: the destination check, the translations sidecar import and
// the reverse-translation index.

#include "core/on_worker.h"
#include "persistence/restore_store.h"
#include "persistence/translations_sidecar.h"
#include "restore/restore_engine.h"
#include "restore/restore_error_text.h"
#include "restore/restore_file_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace quillborn {

// A writeable directory is accepted as it stands. When stat fails for whatever reason, not just a
// missing path, the directories are created, and an error from that becomes the reason in the
// exception.
void RestoreEngine::validateDestination(const QString& path) const {
    // The system calls take bytes in the file system's encoding. The array is kept in a variable
    // because constData() points into it.
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) == 0) {
        // stat follows symbolic links, so a link to a directory passes as a directory.
        if (!S_ISDIR(info.st_mode))
            throw RestoreEngineError::invalidDestination(path, QStringLiteral("Path exists but is not a directory"));
        if (::access(native.constData(), W_OK) != 0)
            throw RestoreEngineError::invalidDestination(path, QStringLiteral("Directory is not writeable"));
        return;
    }
    try {
        restore_files::createDirectories(path);
    } catch (const std::system_error& error) {
        throw RestoreEngineError::invalidDestination(
            path, QStringLiteral("Could not create destination: ") + restore_files::errorText(error.code()));
    }
}

void RestoreEngine::openDestination(const QString& path) {
    try {
        // Assigned only once the open has succeeded: if it throws, destination_ keeps its earlier
        // value.
        destination_ = std::make_shared<const BeneathRoot>(BeneathRoot::open(path));
    } catch (const std::system_error& error) {
        throw RestoreEngineError::invalidDestination(
            path, QStringLiteral("Could not open destination: ") + beneathErrorText(error));
    }
}

// A missing, oversized or invalid sidecar, or a failed download or import, comes back as a status,
// so the restore can go on with server names. Cancelling during the download or import throws
// instead. The arguments are taken by value because the coroutine uses them after it has been
// suspended.
QCoro::Task<TranslationsStatus> RestoreEngine::importTranslationsSidecar(QList<BackupFile> files,
                                                                         QString sourceClientId, QString rootId,
                                                                         CancellationToken cancel) {
    // Keeps the engine alive across the awaits even if its owner lets it go meanwhile.
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    if (!store_)
        co_return TranslationsStatus::notAttempted();
    const QString name = TranslationsSidecar::filename(sourceClientId);
    // Points into files, which is the coroutine's own copy and is not changed, so the pointer
    // stays valid.
    const BackupFile* sidecar = nullptr;
    for (const BackupFile& file : files) {
        // Both must match: the same name in a deeper folder is an ordinary file to restore. The
        // first match is taken.
        if (file.name == name && file.parentId == rootId) {
            sidecar = &file;
            break;
        }
    }
    if (!sidecar) {
        log_.info(QStringLiteral("No translations sidecar on server — restoring with server-side names"));
        co_return TranslationsStatus::unavailable();
    }
    // Saves the download when the listing already gives too large a size. The listed size may be
    // wrong, so the bytes are measured again in parseAndValidate.
    if (sidecar->size > sidecarByteCap) {
        log_.error(QStringLiteral("Translations sidecar too large (%1 bytes) — skipping, restoring with server names"),
                   {log::pub(sidecar->size)});
        co_return TranslationsStatus::corrupt(QStringLiteral("sidecar exceeds size cap (%1 bytes)").arg(sidecar->size));
    }

    // Set by the download or by the import; both kinds of failure are dealt with in one place
    // below.
    std::exception_ptr failure;
    QByteArray bytes;
    try {
        // One byte over the cap is enough to refuse an oversized body.
        const QString id = sidecar->id;
        bytes = co_await downloadAPI_.downloadWhole(id, sidecarByteCap + 1, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    TranslationsSidecar::ValidationResult validation;
    QList<PathTranslation> translations;
    if (!failure) {
        // Up to 16 MiB of JSON: read on a worker thread, the main thread answers meanwhile.
        auto read = [bytes, sourceClientId](const std::atomic<bool>&) {
            std::pair<TranslationsSidecar::ValidationResult, QList<PathTranslation>> read;
            read.first = TranslationsSidecar::parseAndValidate(bytes, sourceClientId, sidecarByteCap, sidecarEntryCap);
            // For a refused sidecar the list stays empty, and the caller returns before using it.
            if (const auto* valid = std::get_if<TranslationsSidecar::Validated>(&read.first))
                read.second = TranslationsSidecar::pathTranslations(valid->entries, sourceClientId);
            return read;
        };
        auto outcome = co_await onWorker(workers_, std::move(read), cancel);
        validation = std::move(outcome.first);
        translations = std::move(outcome.second);
        if (const auto* refused = std::get_if<TranslationsSidecar::ValidationError>(&validation)) {
            const QString reason = refused->description();
            log_.error(QStringLiteral("Translations sidecar invalid (%1) — falling back to server names"),
                       {log::pub(reason)});
            co_return TranslationsStatus::corrupt(reason);
        }
        try {
            co_await store_->importTranslations(translations);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // The token decides, not the type of the exception: whatever failed, a cancelled run ends
        // as cancelled and is not reported as a missing sidecar.
        if (cancel.isCancelled())
            throw CancelledError();
        log_.error(QStringLiteral("Translations sidecar download failed (%1) — falling back to server names"),
                   {restoreErrorText(failure)});
        co_return TranslationsStatus::unavailable();
    }
    // std::get cannot throw here: a refused sidecar and a failed download, which leaves validation
    // unfilled, have both returned above.
    const auto& warnings = std::get<TranslationsSidecar::Validated>(validation).warnings;
    if (!warnings.isEmpty())
        log_.error(QStringLiteral("Translations sidecar imported with %1 dropped entries"),
                   {log::pub(warnings.size())});
    log_.info(QStringLiteral("Imported %1 translation mapping(s) from sidecar"), {log::pub(translations.size())});
    co_return TranslationsStatus::appliedCount(translations.size());
}

QCoro::Task<QList<PathTranslation>> RestoreEngine::loadTranslations(QString sourceClientId) {
    const std::shared_ptr<RestoreEngine> self = shared_from_this();
    // Without a store the answer is an empty list and not an error.
    if (!store_)
        co_return QList<PathTranslation>();
    QList<PathTranslation> translations = co_await store_->allPathTranslations(sourceClientId);
    co_return translations;
}

}  // namespace quillborn
