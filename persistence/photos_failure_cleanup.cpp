#include "persistence/photos_failure_cleanup.h"

#include "persistence/state_db.h"

namespace quillborn {

QCoro::Task<QStringList> dropFailureRecordsOfVanishedAssets(std::shared_ptr<StateDB> stateDB, QString clientId,
                                                            QSet<QString> enumeratedLocalIdentifiers,
                                                            log::Logger logger) {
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

}  // namespace quillborn
