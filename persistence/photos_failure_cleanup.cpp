#include "persistence/photos_failure_cleanup.h"

#include "persistence/photos_pass_store.h"

namespace quillborn {

namespace {

QCoro::Task<QStringList> dropVanished(std::shared_ptr<PhotosPassStore> stateDB, QString clientId,
                                      QSet<QString> enumeratedLocalIdentifiers, log::Logger logger) {
    QList<PhotoFailedAsset> records;
    try {
        records = co_await stateDB->failedPhotoAssets(clientId);
    } catch (const std::exception&) {
        co_return QStringList{};
    }
    QStringList dropped;
    for (const PhotoFailedAsset& record : records) {
        if (enumeratedLocalIdentifiers.contains(record.localIdentifier)) {
            continue;
        }
        logger.notice(QStringLiteral("Dropping failure record for %1 — no longer in the library enumeration"),
                      {log::pub(record.localIdentifier)});
        const QString localIdentifier = record.localIdentifier;
        try {
            co_await stateDB->clearPhotoAssetFailure(clientId, localIdentifier);
            dropped.append(localIdentifier);
        } catch (const std::exception&) {
            // Tried again after the next pass.
        }
    }
    co_return dropped;
}

}  // namespace

// Not a coroutine: a converted store pointer stays a plain argument here, and
// the coroutine gets a named one (g++ 12 mishandles temporaries handed to
// coroutine parameters).
QCoro::Task<QStringList> dropFailureRecordsOfVanishedAssets(std::shared_ptr<PhotosPassStore> store, QString clientId,
                                                            QSet<QString> enumeratedLocalIdentifiers,
                                                            log::Logger logger) {
    return dropVanished(store, clientId, enumeratedLocalIdentifiers, logger);
}

}  // namespace quillborn
