/*
 * Joins the parts that do the backup work into one handler and passes each command to the part
 * responsible for it. The parts share one local side, which holds the seams, the callbacks and the
 * current client's identity, and they reach one another through references and hooks set up in the
 * constructor. Only the operations that touch several parts have logic here: taking on a client,
 * tearing down, and stopping for an update. In those the order of the calls matters.
 */
#include "service/backup_handler.h"

#include "api/download_api.h"
#include "api/upload_api.h"
#include "persistence/shared_databases.h"
#include "service/service_root.h"

#include <stdexcept>

namespace quillborn {

// Does in two steps what a constructor cannot: the parts need a shared pointer to the handler,
// which exists only once construction is complete.
std::shared_ptr<BackupHandler> BackupHandler::create(Seams seams) {
    const WalkEnvironment& walk = seams.walk;
    // Everything tested here is needed, so a gap is reported at once instead of at first use. The
    // network check and the two photo seams are not tested and may be empty at this point.
    if (!seams.clock || !seams.auth || !seams.registration || !seams.policy || !seams.snapshot || !seams.arbiter
        || !seams.stateDB || !seams.resumeDB || !seams.makeApiSession || !seams.makeTransferSession
        || !seams.makeDownloadSession || !walk.fileSystem || !walk.mountTable || !walk.clock || !walk.workers
        || !walk.hashing || !seams.locator || !seams.availability || !seams.volumes || !seams.timeZone) {
        throw std::invalid_argument("BackupHandler: a required seam is missing");
    }
    // `walk` refers into `seams`, so it must not be used after this move.
    auto handler = std::make_shared<BackupHandler>(Passkey{}, std::move(seams));
    // The owner is set before the observers are installed, so it is already known if one of them
    // is called straight away.
    handler->side_.setOwner(handler);
    handler->reactions_.installVolumeObservers();
    return handler;
}

// The parts depend on each other in a circle: runs need photos and triggers, which in turn take
// the runs. The hooks break it by capturing `this` and looking up the other part only when called,
// so BackupRuns must not call them while it is being constructed.
BackupHandler::BackupHandler(Passkey, Seams seams)
    : side_(std::move(seams)),
      settings_(side_),
      runs_(side_, settings_,
            BackupRuns::Hooks{
                .kickPhotos = [this](RunOrigin origin) { return photos_.startIfEnabled(origin); },
                .isAutomationArmed = [this] { return triggers_.isAutomationArmed(); },
            }),
      photos_(side_, settings_),
      triggers_(side_, runs_),
      reactions_(side_, runs_, triggers_, photos_),
      selections_(side_, runs_, settings_, triggers_),
      photosRestores_(side_, runs_),
      accounts_(side_, runs_, photos_, reactions_, [this] { return photosRestores_.stop(); }) {
    // Asks for the engine at each call instead of storing a pointer, as the engine can change or
    // be absent; the result may be null.
    settings_.setLiveEngine([this] { return runs_.engine().get(); });
}

// Releases only what it holds: the service keeps the handler for its whole
// life, so there is nothing to stop here.
BackupHandler::~BackupHandler() = default;

// The returned function owns copies of `local` and `adjust`, but what the pointers in `local`
// refer to must outlive the handler, as must the services that the seams point to.
BackupHandler::Factory BackupHandler::factory(BackupLocalSide local, std::function<void(Seams&)> adjust) {
    return [local, adjust](ServiceRoot& services, SharedDatabases& databases) -> std::shared_ptr<BackupHandling> {
        Seams seams;
        seams.clock = &services.clock();
        seams.auth = &services.authHandler();
        seams.registration = &services.registrationHandler();
        seams.policy = &services.policyHandler();
        seams.snapshot = &services.sessionSnapshot();
        seams.arbiter = &services.runArbiter();
        seams.stateDB = databases.state;
        seams.resumeDB = databases.resume;
        seams.makeApiSession = services.seams().makeApiSession;
        seams.isNetworkConnected = [&services] { return services.networkMonitor().isConnected(); };
        // Parts left out leave their seams empty, which create() refuses.
        if (Clock* sessions = local.sessionClock) {
            // Captures the clock pointer by value, because `local` belongs to the factory function
            // and the seam may outlive it.
            seams.makeTransferSession = [sessions] { return UploadAPI::makeTransferSession(*sessions); };
            seams.makeDownloadSession = [sessions] { return DownloadAPI::makeTransferSession(*sessions); };
        }
        // All three are dereferenced, so a single missing one leaves the walk environment as it
        // was, and create() then throws.
        if (local.clock && local.workers && local.hashing) {
            seams.walk = WalkEnvironment::system(*local.clock, *local.workers, *local.hashing);
        }
        seams.locator = std::make_shared<platform::SystemFileSystemLocator>();
        seams.availability = local.availability;
        seams.volumes = local.volumes;
        seams.timeZone = [] { return QTimeZone::systemTimeZone(); };
        seams.photoLibrary = local.photoLibrary;
        seams.photoTemporaryDirectory = local.photoTemporaryDirectory;
        // Runs last, so it can replace any seam set above or fill in a missing one before create()
        // checks them.
        if (adjust) {
            adjust(seams);
        }
        return create(std::move(seams));
    };
}

void BackupHandler::setCallbacks(Callbacks callbacks) {
    side_.callbacks = std::move(callbacks);
}

QCoro::Task<void> BackupHandler::loadPersistedUserSettings() {
    return settings_.loadPersisted();
}

void BackupHandler::handleNetworkChange(bool connected) {
    reactions_.handleNetworkChange(connected);
}

// Takes on the client whose backups are to run. It can be called again, with the same or another
// client.
void BackupHandler::cacheRegistrationInfo(QString clientId, std::optional<QString> folderId, QString clientName) {
    // Comes before the new id is stored, so the runs can still compare it with the previous one.
    runs_.clientChanged(clientId);
    side_.clientId = clientId;
    // An empty id would otherwise count as a present folder, since the optional would hold a
    // value. With the reset, later code sees the same state as when no folder was given.
    if (folderId && folderId->isEmpty()) {
        side_.log.error(QStringLiteral("cacheRegistrationInfo: EMPTY folderId for client %1 — treating as missing"),
                        {log::priv(clientId)});
        side_.folderId.reset();
    } else {
        side_.folderId = folderId;
    }
    side_.clientName = clientName;
    // The scheduler and the watcher start only after the client's details are in place, and not at
    // all while automation is disarmed.
    if (triggers_.isAutomationArmed()) {
        triggers_.startScheduler();
        triggers_.reloadFSWatcherLater();
    }
}

// Returns without waiting for the cancelled work to finish; checkpointForUpdate() is the variant
// that waits. The runs and photo work are told to stop before the client is forgotten.
void BackupHandler::tearDown() {
    runs_.tearDown();
    photos_.cancelCurrent();
    photosRestores_.cancelCurrent();
    side_.forgetClient();
    triggers_.stopScheduler();
    triggers_.stopFSWatcher(true);
    reactions_.cancelReconnect();
    photos_.teardownParking();
}

QCoro::Task<void> BackupHandler::checkpointForUpdate() {
    // Lives in the coroutine's frame and keeps the handler alive across the waits below, even if
    // the caller lets go of it.
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    // The automatic triggers are stopped before the first wait, so that they do not start a new
    // run while the current ones are winding down.
    triggers_.stopScheduler();
    reactions_.cancelReconnect();
    triggers_.stopFSWatcher(true);
    // The three waits follow one another: photo work is cancelled only once the backup runs have
    // stopped, and restores come last.
    co_await runs_.stopForUpdate();
    co_await photos_.cancelAndAwait();
    co_await photosRestores_.stop();
}

QCoro::Task<void> BackupHandler::runDeferredCatchup() {
    return runs_.runDeferredCatchup();
}

QCoro::Task<void> BackupHandler::wipeLocalStateForUnregisteredClient(QString clientId) {
    return accounts_.wipeLocalStateForUnregisteredClient(clientId);
}

QCoro::Task<EngineResponse> BackupHandler::listSelections() {
    return selections_.listSelections();
}

QCoro::Task<EngineResponse> BackupHandler::addSelection(QString localPath, std::optional<QByteArray> bookmarkData) {
    return selections_.addSelection(localPath, bookmarkData);
}

QCoro::Task<EngineResponse> BackupHandler::removeSelection(QString localPath) {
    return selections_.removeSelection(localPath);
}

QCoro::Task<EngineResponse> BackupHandler::pauseSelection(QString localPath) {
    return selections_.pauseSelection(localPath);
}

QCoro::Task<EngineResponse> BackupHandler::resumeSelection(QString localPath) {
    return selections_.resumeSelection(localPath);
}

QCoro::Task<EngineResponse> BackupHandler::listInactiveSelections() {
    return selections_.listInactiveSelections();
}

QCoro::Task<EngineResponse> BackupHandler::selectionServerStats(QString localPath) {
    return selections_.selectionServerStats(localPath);
}

QCoro::Task<EngineResponse> BackupHandler::startManualBackup() {
    return runs_.startBackup(true, RunOrigin::manual);
}

QCoro::Task<EngineResponse> BackupHandler::cancelBackup() {
    return runs_.cancelBackup();
}

QCoro::Task<EngineResponse> BackupHandler::pauseBackup(qint64 durationSeconds) {
    return runs_.pauseBackup(durationSeconds);
}

QCoro::Task<EngineResponse> BackupHandler::resumeBackup() {
    return runs_.resumeBackup();
}

void BackupHandler::setBackupAutomationArmed(bool armed) {
    triggers_.setBackupAutomationArmed(armed);
}

// Goes straight to the photos part. A backup run reaches it through the kickPhotos hook instead,
// which starts photos only if they are enabled.
QCoro::Task<EngineResponse> BackupHandler::startManualPhotosBackup() {
    return photos_.startPhotosBackup(RunOrigin::manual);
}

QCoro::Task<EngineResponse> BackupHandler::startPhotosRestore(QString destinationRoot) {
    return photosRestores_.start(std::move(destinationRoot));
}

QCoro::Task<EngineResponse> BackupHandler::getPhotosSettings() {
    return photos_.getPhotosSettings();
}

QCoro::Task<void> BackupHandler::storePhotosSettings(PhotosSettingsDTO settings) {
    return photos_.storePhotosSettings(settings);
}

QCoro::Task<EngineResponse> BackupHandler::getPhotosStatus() {
    return photos_.getPhotosStatus();
}

QCoro::Task<EngineResponse> BackupHandler::getPhotosRestorePreview() {
    return photos_.getPhotosRestorePreview();
}

QCoro::Task<EngineResponse> BackupHandler::otherAccountsLocalState() {
    return accounts_.otherAccountsLocalState();
}

QCoro::Task<EngineResponse> BackupHandler::clearOtherAccountsLocalState() {
    return accounts_.clearOtherAccountsLocalState();
}

// The values are passed on as given, with no check of hour or weekday at this level.
void BackupHandler::setSchedule(QString mode, qint64 hour, qint64 weekday) {
    triggers_.setSchedule(mode, hour, weekday);
}

void BackupHandler::setKeepDeletedDays(qint64 days) {
    settings_.setKeepDeletedDays(days);
}

void BackupHandler::setMaxConcurrentUploads(qint64 count) {
    settings_.setMaxConcurrentUploads(count);
}

// The settings part can look up the running engine through the function installed in the
// constructor, so this needs no engine of its own.
void BackupHandler::setUploadSpeedLimit(qint64 bytesPerSecond) {
    settings_.setUploadSpeedLimit(bytesPerSecond);
}

}  // namespace quillborn
