#include "service/backup_handler.h"

#include "api/files_api.h"
#include "api/upload_api.h"
#include "persistence/path_translator.h"
#include "persistence/shared_databases.h"
#include "service/service_log.h"
#include "service/service_root.h"

#include <stdexcept>

namespace quillborn {

std::shared_ptr<BackupHandler> BackupHandler::create(Seams seams) {
    const WalkEnvironment& walk = seams.walk;
    if (!seams.clock || !seams.auth || !seams.registration || !seams.policy || !seams.snapshot || !seams.arbiter
        || !seams.stateDB || !seams.resumeDB || !seams.makeApiSession || !seams.makeTransferSession
        || !seams.makeDownloadSession || !walk.fileSystem || !walk.mountTable || !walk.clock || !walk.workers
        || !walk.hashing || !seams.locator || !seams.availability || !seams.volumes || !seams.timeZone) {
        throw std::invalid_argument("BackupHandler: a required seam is missing");
    }
    auto handler = std::make_shared<BackupHandler>(Passkey{}, std::move(seams));
    handler->installVolumeObservers();
    return handler;
}

BackupHandler::BackupHandler(Passkey, Seams seams)
    : log_(serviceLogger("BackupHandler")),
      seams_(std::move(seams)),
      api_(*seams_.auth, *seams_.snapshot, *seams_.clock, seams_.makeApiSession),
      selectionAccess_(seams_.stateDB, seams_.locator, log_),
      scheduler_(*seams_.clock,
                 BackupScheduler::Hooks{
                     .hasClient = [this] { return resolveClientId().has_value(); },
                     .isRunBusy = [this] { return isRunBusy(); },
                     .lastRunCompletedAt = [this] { return lastRunCompletedAt_; },
                     .startBackup = [this](bool kickPhotos, RunOrigin origin) -> QCoro::Task<void> {
                         // The scheduler's loops end with the handler, so `this` is alive here.
                         const std::shared_ptr<BackupHandler> self = shared_from_this();
                         co_await self->startBackup(kickPhotos, origin);
                     },
                     .timeZone = seams_.timeZone,
                 },
                 log_),
      keepDeletedDays_(seams_.stateDB, log_),
      uploadSettings_(
          *seams_.clock, [policy = seams_.policy] { return policy->currentPolicy(); }, log_) {}

// Releases only what it holds: the service keeps the handler for its whole
// life, so there is nothing to stop here.
BackupHandler::~BackupHandler() {
    for (const QMetaObject::Connection& connection : volumeObservers_) {
        QObject::disconnect(connection);
    }
}

BackupHandler::Factory BackupHandler::factory(std::function<void(Seams&)> configure) {
    return [configure](ServiceRoot& services, SharedDatabases& databases) -> std::shared_ptr<BackupHandling> {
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
        configure(seams);
        return create(std::move(seams));
    };
}

void BackupHandler::setCallbacks(Callbacks callbacks) {
    callbacks_ = std::move(callbacks);
}

QString BackupHandler::preflightFailureText(const QString& what, PreflightError error) {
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

std::optional<QString> BackupHandler::resolveClientId() {
    if (currentClientId_) {
        return currentClientId_;
    }
    const std::optional<RegistrationHandler::ReadyClient>& ready = seams_.registration->lastReadyState();
    if (!ready) {
        return std::nullopt;
    }
    currentClientId_ = ready->id;
    return currentClientId_;
}

void BackupHandler::cacheRegistrationInfo(QString clientId, std::optional<QString> folderId, QString clientName) {
    if (engine_ && currentClientId_ != clientId) {
        // A run in flight keeps its own reference and ends as usual.
        engine_.reset();
        currentIndexer_.reset();
    }
    currentClientId_ = clientId;
    if (folderId && folderId->isEmpty()) {
        log_.error(QStringLiteral("cacheRegistrationInfo: EMPTY folderId for client %1 — treating as missing"),
                   {log::priv(clientId)});
        currentFolderId_.reset();
    } else {
        currentFolderId_ = folderId;
    }
    clientName_ = clientName;
    if (isAutomationArmed_) {
        startScheduler();
        reloadFSWatcherLater();
    }
}

std::shared_ptr<BackupEngine> BackupHandler::ensureEngine() {
    if (engine_) {
        return engine_;
    }
    if (!seams_.auth->currentSession()) {
        log_.error(QStringLiteral("ensureEngine: no session"));
        throw PreflightError::noSession;
    }
    if (!currentClientId_) {
        log_.error(QStringLiteral("ensureEngine: no clientId — registration not ready?"));
        throw PreflightError::notRegistered;
    }
    if (!currentFolderId_ || currentFolderId_->isEmpty()) {
        log_.error(QStringLiteral("ensureEngine: no folderId"));
        throw PreflightError::noFolderId;
    }
    const QString clientId = *currentClientId_;
    const QString folderId = *currentFolderId_;

    // Copies the session into the snapshot the clients read at every request.
    const std::shared_ptr<APIClient> client = api_.makeClient();
    if (!client) {
        log_.error(QStringLiteral("ensureEngine: no session"));
        throw PreflightError::noSession;
    }
    Clock& clock = *seams_.clock;
    // Listing and uploads share one transport: one session source, one refresh.
    auto uploadAPI =
        std::make_shared<UploadAPI>(client->transport().shared_from_this(), seams_.makeTransferSession(), clock);
    const std::shared_ptr<BandwidthThrottle> throttle = uploadSettings_.throttleForRun();
    const WalkEnvironment& walk = seams_.walk;
    auto makeCoordinator = [uploadAPI, resumeDB = seams_.resumeDB, &clock, fileSystem = walk.fileSystem,
                            workers = walk.workers, availability = seams_.availability, throttle] {
        auto coordinator =
            std::make_shared<UploadCoordinator>(*uploadAPI, resumeDB, clock, fileSystem, *workers, *availability);
        coordinator->setUploadThrottle(throttle);
        return coordinator;
    };
    currentUploadCoordinator_ = makeCoordinator();
    if (uploadSettings_.uploadSpeedLimit() > 0) {
        throttle->setRate(uploadSettings_.uploadSpeedLimit());
    }

    const QString rootName = clientName_.value_or(QString::fromLatin1(kDefaultRootName));
    auto indexer = std::make_shared<Indexer>(std::make_shared<FilesAPI>(client), seams_.stateDB, clientId, folderId,
                                             rootName, walk);
    indexer->setPathTranslator(std::make_shared<PathTranslator>(seams_.stateDB, clientId));

    BackupEngine::Collaborators collaborators;
    collaborators.filesAPI = std::make_shared<FilesAPI>(client);
    collaborators.stateDB = seams_.stateDB;
    collaborators.indexer = indexer;
    collaborators.uploadCoordinator = currentUploadCoordinator_;
    collaborators.uploadAPI = uploadAPI;
    collaborators.makeCoordinator = makeCoordinator;
    collaborators.fileSystem = walk.fileSystem;
    collaborators.workers = walk.workers;
    collaborators.hashing = walk.hashing;
    collaborators.clock = &clock;
    auto engine = BackupEngine::create(std::move(collaborators), clientId, folderId);
    engine->setUploadThrottle(throttle);
    engine->setMaxConcurrentUploads(uploadSettings_.maxConcurrentUploads());
    if (const std::optional<qint64> days = keepDeletedDays_.value()) {
        engine->setKeepDeletedFilesDays(*days);
    }

    engine_ = engine;
    currentIndexer_ = indexer;
    log_.info(QStringLiteral("Created BackupEngine for client=%1, maxConcurrentUploads=%2"),
              {log::priv(clientId), log::pub(uploadSettings_.maxConcurrentUploads())});
    return engine;
}

void BackupHandler::dropEngine() {
    engine_.reset();
    currentIndexer_.reset();
}

void BackupHandler::tearDown() {
    if (engine_) {
        engine_->requestCancel();
    }
    if (currentPhotosTask_) {
        currentPhotosTask_->cancel();
    }
    if (currentPhotosRestoreTask_) {
        currentPhotosRestoreTask_->cancel();
    }
    dropEngine();
    currentClientId_.reset();
    currentFolderId_.reset();
    clientName_.reset();
    lastRunCompletedAt_.reset();
    scheduler_.stop();
    stopFSWatcher(true);
    reconnectTask_.cancel();
    reconnectTask_ = SharedTask<void>();
    applyParkingAction(photosParking_.teardown());
}

bool BackupHandler::isRunBusy() const {
    if (!currentRunTask_.isValid() || !engine_) {
        return false;
    }
    const BackupRunState::Case state = engine_->state().stateCase;
    return state == BackupRunState::Case::working || state == BackupRunState::Case::indexing;
}

}  // namespace quillborn
