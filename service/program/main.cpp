// QuillbornBackupDaemon: the background service. Brings up the process-wide
// services, listens on the service socket, and runs until SIGTERM or a
// prepareForUpdate command ends it with status 0.

#include "api/api_client.h"
#include "api/backup_clients_api.h"
#include "api/download_api.h"
#include "auth/branded_auth.h"
#include "contract/branding_settings.h"
#include "contract/ipc_constants.h"
#include "core/clock.h"
#include "core/freed_memory.h"
#include "core/log_file.h"
#include "core/preferences.h"
#include "daemon_options.h"
#include "ipc/socket_location.h"
#include "persistence/shared_databases.h"
#include "platform/folder_photo_library.h"
#include "platform/host_name.h"
#include "platform/network_path.h"
#include "registration/registration_defaults.h"
#include "service/backup_handler.h"
#include "service/restore_handler.h"
#include "service/service_listener.h"
#include "service/service_log.h"
#include "service/service_root.h"
#include "wake_up_reserve.h"

#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThreadPool>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

using namespace quillborn;

namespace {

// The installed application, beside the service program.
const QString kAppProgramName = QStringLiteral("QuillbornBackup");

// Walks, transfers, databases and clients all hold descriptors; the usual
// soft limit of 1 024 is far below what the system allows a user. Take the
// whole hard limit.
void raiseOpenFileLimit(const log::Logger& logger) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) {
        return;
    }
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        logger.error("Cannot raise the open-file limit above %1: %2",
                     {qint64(before), log::pub(QString::fromLocal8Bit(std::strerror(errno)))});
        return;
    }
    logger.info("Open-file limit raised from %1 to %2", {qint64(before), qint64(limit.rlim_cur)});
}

[[noreturn]] void exitNow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

// The registration keys shared with the application, older keys moved in.
std::shared_ptr<PreferencesStore> openSharedDefaults(const QString& preferencesRoot, const log::Logger& logger) {
    auto sharedDefaults = std::make_shared<PreferencesStore>(RegistrationDefaults::sharedSuiteName, preferencesRoot);
    const int migrated = RegistrationDefaults::migrateLegacyKeys(*sharedDefaults);
    if (migrated > 0) {
        logger.notice("Migrated %1 legacy registration key(s) into the shared suite", {qint64(migrated)});
    }
    return sharedDefaults;
}

std::unique_ptr<platform::NetworkPathSource> networkPathFor(const DaemonOptions& options) {
    if (options.networkAlwaysConnected || qEnvironmentVariableIntValue("QUILLBORN_NETWORK_ALWAYS_CONNECTED") == 1) {
        return std::make_unique<platform::AlwaysConnectedPath>();
    }
    return std::make_unique<platform::RoutingTablePath>();
}

// The application beside the service program, and the programs the options allow.
ipc::PeerPolicy peerPolicy(const DaemonOptions& options) {
    QStringList peers{QDir(QCoreApplication::applicationDirPath()).filePath(kAppProgramName)};
    peers << options.allowedPeers;
    return ipc::PeerPolicy::forPrograms(peers);
}

// SIGTERM, blocked in every thread, read on the main thread: the process ends at once.
std::unique_ptr<QSocketNotifier> exitOnTerminate(const sigset_t& terminate, const log::Logger& logger) {
    const int terminateFd = ::signalfd(-1, &terminate, SFD_CLOEXEC | SFD_NONBLOCK);
    auto onTerminate = std::make_unique<QSocketNotifier>(terminateFd, QSocketNotifier::Read);
    QObject::connect(onTerminate.get(), &QSocketNotifier::activated, [logger] {
        logger.info("SIGTERM received — exiting cleanly");
        exitNow(0);
    });
    return onTerminate;
}

// The local side of backup runs and restores: walks, file reads, uploads'
// bodies and restores' work on one pool, move-detection hashing on another,
// so neither starves the other.
struct LocalSide {
    QThreadPool workers;
    QThreadPool hashing;
    SystemLocalAvailability availability;
    platform::MountInfoVolumeMonitor volumes;
};

BackupHandler::Factory backupHandlerOn(Clock& clock, LocalSide& local) {
    return BackupHandler::factory(BackupLocalSide{
        .clock = &clock,
        .sessionClock = &clock,
        .workers = &local.workers,
        .hashing = &local.hashing,
        .availability = &local.availability,
        .volumes = &local.volumes,
        .photoLibrary = std::make_shared<platform::FolderPhotoLibrary>(platform::FolderPhotoLibraryOptions::defaults(),
                                                                       local.workers),
    });
}

// What main() builds the service's owner object from; all of it lives as long as main().
struct ProgramParts {
    SystemClock& clock;
    BrandingSettings& branding;
    platform::SystemHostName& hostName;
    platform::NetworkPathSource& networkPath;
    LocalSide& local;
    std::shared_ptr<KeychainStore> keychain;
    std::shared_ptr<PreferencesStore> defaults;
    std::shared_ptr<PreferencesStore> sharedDefaults;
};

ServiceRootSeams serviceSeams(const ProgramParts& parts) {
    SystemClock& clock = parts.clock;
    ServiceRootSeams seams;
    seams.clock = &clock;
    seams.pid = qint32(::getpid());
    seams.daemonVersion = parts.branding.displayVersion();
    const QString home = QDir::homePath();
    seams.homeFolder = home;
    seams.keychain = parts.keychain;
    seams.makeAuthClient = [keychain = parts.keychain, defaults = parts.defaults, &clock, &branding = parts.branding] {
        AuthClientContext context;
        context.config = brandedAuthConfig(branding);
        context.defaults = defaults;
        context.clock = &clock;
        return std::make_shared<AuthClient>(keychain, context, AuthClient::makeAuthSession(clock));
    };
    seams.makeApiSession = [&clock] { return APIClient::makeDefaultSession(clock); };
    seams.makeRegistrationActor = [&clock, &hostName = parts.hostName, sharedDefaults = parts.sharedDefaults](
                                      std::shared_ptr<APIClient> client, QString sub) {
        return std::make_shared<RegistrationActor>(std::move(client), std::move(sub), clock, hostName, sharedDefaults);
    };
    seams.openDatabases = [&clock, home] {
        return openSharedDatabases({}, StateDBOptions{.clock = clock, .homeFolder = [home] { return home; }});
    };
    seams.networkPath = &parts.networkPath;
    seams.makeBackupHandler = backupHandlerOn(clock, parts.local);
    seams.makeRestoreHandler =
        RestoreHandler::factory(parts.local.workers, [&clock] { return DownloadAPI::makeTransferSession(clock); });
    seams.exitProcess = [](int status) { exitNow(status); };
    return seams;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that no thread ever takes SIGTERM: it is
    // read from the signalfd below, on the main thread.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);
    shapeHeapForThreads();
    keepWakeUpReserve();

    QCoreApplication app(argc, argv);
    log::keepProgramLogUnlessJournaled(QStringLiteral("QuillbornBackupDaemon"));
    const log::Logger logger = serviceLogger("main");
    const DaemonOptions options = DaemonOptions::parse(app.arguments());
    if (!options.error.isEmpty()) {
        logger.error("%1", {log::pub(options.error)});
        return 2;
    }

    logger.info("QuillbornBackupDaemon starting (pid %1)", {qint64(::getpid())});
    raiseOpenFileLimit(logger);
    const QString preferencesRoot = PreferencesStore::defaultRootDir();
    const std::shared_ptr<PreferencesStore> sharedDefaults = openSharedDefaults(preferencesRoot, logger);

    SystemClock clock;
    BrandingSettings branding(BrandingSource::fromProcess());
    platform::SystemHostName hostName;
    const std::unique_ptr<platform::NetworkPathSource> networkPath = networkPathFor(options);
    LocalSide local;
    const ProgramParts parts{.clock = clock,
                             .branding = branding,
                             .hostName = hostName,
                             .networkPath = *networkPath,
                             .local = local,
                             .keychain = makeServiceKeychainStore(clock),
                             .defaults = std::make_shared<PreferencesStore>(serviceDefaultsDomain(), preferencesRoot),
                             .sharedDefaults = sharedDefaults};

    ServiceRoot services(serviceSeams(parts));
    services.startBootstrap();

    ServiceListener listener(services, peerPolicy(options));
    const int activated = ipc::takeActivatedSocket();
    const QString socketPath = ipc::socketPathInRuntimeDir(IPCConstants::machServiceName);
    if (!listener.listen(socketPath, activated)) {
        logger.error("Cannot listen on %1: %2", {log::pub(socketPath), log::pub(listener.errorString())});
        return 1;
    }
    logger.info("Daemon ready — listening on %1", {IPCConstants::machServiceName});

    const std::unique_ptr<QSocketNotifier> onTerminate = exitOnTerminate(terminate, logger);
    const int status = app.exec();
    // Should the loop ever end, a run still in flight reads the services: it
    // stops before they go.
    QCoro::waitFor(services.stopRuns());
    return status;
}
