/*
 * Holds the state that the concerns of the backup handler share and passes their events to the
 * wired callbacks. A start first asks requireClientAndFolder() for its identifiers; that call
 * resolves the client through the cache or the registration and throws a PreflightError, which
 * preflightFailureText() can put into words. forgetClient() empties the cache, so the next lookup
 * asks the registration again.
 */
#include "service/backup_side.h"

#include "service/service_log.h"

namespace quillborn {

// Gives, for example, "Cannot start backup — not signed in". The switch has no default, so a new
// error value needs its own case or the text ends without a reason.
QString preflightFailureText(const QString& what, PreflightError error) {
    QString reason;
    switch (error) {
    case PreflightError::noSession:
        reason = QStringLiteral(" — not signed in");
        break;
    case PreflightError::notRegistered:
        reason = QStringLiteral(" — client not registered");
        break;
    case PreflightError::noFolderId:
        reason = QStringLiteral(" — registration has no root folder (server provisioning incomplete)");
        break;
    }
    return QStringLiteral("Cannot start ") + what + reason;
}

// `api` is built from `seams`, not from the moved-from argument, so `seams` must stay declared
// before it. The auth, snapshot and clock pointers are dereferenced here and must not be null.
BackupSide::BackupSide(BackupSeams given)
    : seams(std::move(given)),
      log(serviceLogger("BackupHandler")),
      api(*seams.auth, *seams.snapshot, *seams.clock, seams.makeApiSession) {}

std::optional<QString> BackupSide::resolveClientId() {
    if (clientId) {
        return clientId;
    }
    const std::optional<RegistrationHandler::ReadyClient>& ready = seams.registration->lastReadyState();
    if (!ready) {
        return std::nullopt;
    }
    // The folder stays unset, so a client resolved this way can still fail
    // requireClientAndFolder() with noFolderId.
    clientId = ready->id;
    return clientId;
}

std::pair<QString, QString> BackupSide::requireClientAndFolder() {
    const std::optional<QString> id = resolveClientId();
    if (!id) {
        // The thrown value is a plain enum, which a handler for std::exception does not catch.
        throw PreflightError::notRegistered;
    }
    if (!folderId || folderId->isEmpty()) {
        throw PreflightError::noFolderId;
    }
    return {*id, *folderId};
}

// All three go together, so that a later client is not paired with the former one's folder or
// name.
void BackupSide::forgetClient() {
    clientId.reset();
    folderId.reset();
    clientName.reset();
}

void BackupSide::emitRunState(const BackupRunStateDTO& state) const {
    if (callbacks.stateChanged) {
        callbacks.stateChanged(state);
    }
}

void BackupSide::emitSelections(const QList<SelectionDTO>& selections) const {
    if (callbacks.selectionsChanged) {
        callbacks.selectionsChanged(selections);
    }
}

void BackupSide::emitReauthorization(const QStringList& localPaths, bool replace) const {
    if (callbacks.selectionsNeedReauthorization) {
        callbacks.selectionsNeedReauthorization(localPaths, replace);
    }
}

void BackupSide::emitPhotosState(const PhotosBackupStateDTO& state) const {
    if (callbacks.photosStateChanged) {
        callbacks.photosStateChanged(state);
    }
}

void BackupSide::emitPhotosRestoreState(const PhotosRestoreStateDTO& state) const {
    if (callbacks.photosRestoreStateChanged) {
        callbacks.photosRestoreStateChanged(state);
    }
}

}  // namespace quillborn
