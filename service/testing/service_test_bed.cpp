/*
 * Runs the service's root inside the test process, with clocks, keychain, network path and folders
 * that belong to the bed, and talks to it through a real socket. The constructor fills the seams,
 * keeps a copy for restart(), and creates the services and a client; start() must follow before a
 * command can be answered. Commands go through begin() and take(), which turn the event loop until
 * the reply is there, and decoded events collect in `events`. The seams hold raw pointers into the
 * bed, so teardown ends the services before the members go.
 */
#include "service/testing/service_test_bed.h"

#include "api/backup_clients_api.h"
#include "core/testing/async_test.h"
#include "core/testing/event_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace quillborn::testing {

using namespace std::chrono_literals;

// Both fields are empty while the command is in flight. The coroutine in begin() then sets one of
// them: result for an exchange that completed, failure for a transport error.
struct ServiceTestBed::Pending {
    std::optional<ipc::CallResult> result;
    std::optional<QString> failure;
};

ServiceTestBed::ServiceTestBed(ServiceTestBedOptions options)
    : emu(options.tls),
      secrets(std::make_shared<platform::testing::InMemorySecretStore>()),
      keychain(std::make_shared<KeychainStore>(QStringLiteral("se.quillborn.QuillbornBackup.daemon"), std::nullopt,
                                               secrets)) {
    // The variable applies to the whole process, so the bed remembers that it set it and the
    // destructor removes it again. It is set before any session factory below can run.
    if (options.tls) {
        qputenv("QUILLBORN_EXTRA_CA_FILE", QByteArray::fromStdString(emu.caCertificatePath().string()));
        trustsEmulatorCa_ = true;
    }
    socketPath = dir.filePath(QStringLiteral("runtime/se.quillborn.QuillbornBackup.daemon"));
    signIn = std::make_unique<SignInHarness>(QString::fromStdString(emu.baseUrl()), keychain, dir.filePath("config"));

    ServiceRootSeams seams;
    seams.clock = &clock;
    seams.pid = qint32(QCoreApplication::applicationPid());
    seams.daemonVersion = QStringLiteral("?");
    seams.homeFolder = dir.filePath(QStringLiteral("home"));
    seams.keychain = keychain;
    // Raw pointers are enough for these captures: restart() replaces only the client, the listener
    // and the services, and the destructor destroys the services while the harness and the clocks
    // still exist.
    SignInHarness* harness = signIn.get();
    FakeClock* fakeClock = &clock;
    FakeClock* apiSessionClock = &sessionClock;
    // The auth client gets the clock the test moves, its HTTP session the separate session clock.
    // A test can thus jump hours ahead without running out the limit of an exchange in progress.
    seams.makeAuthClient = [harness, fakeClock, apiSessionClock, this] {
        AuthClientContext context;
        context.config = harness->config;
        context.defaults = harness->defaults;
        context.clock = fakeClock;
        return std::make_shared<AuthClient>(keychain, context, track(AuthClient::makeAuthSession(*apiSessionClock)));
    };
    seams.makeApiSession = [apiSessionClock, this] { return track(APIClient::makeDefaultSession(*apiSessionClock)); };
    auto sharedDefaults = std::make_shared<PreferencesStore>(QStringLiteral("se.quillborn.QuillbornBackup.shared"),
                                                             dir.filePath(QStringLiteral("config")));
    // Waits between registration attempts sleep on the fake clock, so they end only when the test
    // moves it. The list of further defaults stores is empty and the computer name fixed, which
    // keeps the host's own settings out of the result.
    seams.makeRegistrationActor = [fakeClock, sharedDefaults](std::shared_ptr<APIClient> client, QString sub) {
        RegistrationActor::Stores stores{sharedDefaults, [] { return QList<RegistrationDefaults::Store>{}; }};
        return std::make_shared<RegistrationActor>(
            std::make_shared<BackupClientsAPI>(std::move(client)), std::move(sub),
            [fakeClock](std::chrono::nanoseconds duration, CancellationToken token) {
                return fakeClock->sleep(duration, token);
            },
            stores, [] { return QStringLiteral("Test Computer"); });
    };
    const QString dataRoot = dir.filePath(QStringLiteral("data"));
    const QString home = seams.homeFolder;
    // Captures by value, because the lambda is called after the constructor's locals are gone, and
    // again after each restart().
    auto open = [dataRoot, fakeClock, home] {
        return openSharedDatabases(dataRoot,
                                   StateDBOptions{.clock = *fakeClock, .homeFolder = [home] { return home; }});
    };
    if (options.databasesUsable) {
        seams.openDatabases = open;
    } else {
        // A state database that cannot be opened: its path is a folder.
        seams.openDatabases = [dataRoot, open] {
            // mkpath() also succeeds when the folder already exists, so the databases fail in the
            // same way after restart().
            QDir().mkpath(dataRoot + QStringLiteral("/Quillborn Backup/state.sqlite"));
            return open();
        };
    }
    seams.networkPath = &network;
    // A handler given by the test wins over realBackupHandler. With neither, the seam stays empty.
    seams.makeBackupHandler = std::move(options.makeBackupHandler);
    if (!seams.makeBackupHandler && options.realBackupHandler) {
        QDir().mkpath(photoTemporaryDirectory());
        // Apart from the photo library and the folder name, these are pointers to the bed's own
        // members, so the handler must be gone before they are. The destructor sees to that by
        // resetting the services in its body.
        const BackupLocalSide local{.clock = &clock,
                                    .sessionClock = &sessionClock,
                                    .workers = &workers,
                                    .hashing = &hashing,
                                    .availability = &availability,
                                    .volumes = &volumes,
                                    .photoLibrary = photoLibrary,
                                    .photoTemporaryDirectory = photoTemporaryDirectory()};
        seams.makeBackupHandler =
            BackupHandler::factory(local, [this, adjust = options.adjustBackup](BackupHandler::Seams& backup) {
                // Tracked, so that the bed's end closes them.
                backup.makeTransferSession = [this, make = backup.makeTransferSession] { return track(make()); };
                backup.makeDownloadSession = [this, make = backup.makeDownloadSession] { return track(make()); };
                // Runs last, so the test sees the tracked factories and may replace them. A
                // session from a replacement is closed at the bed's end only if the test passes it
                // through track().
                if (adjust) {
                    adjust(backup);
                }
            });
    }
    seams.makeRestoreHandler = std::move(options.makeRestoreHandler);
    // Records the status, so a service that asks to exit does not end the test process.
    seams.exitProcess = [this](int status) { exitRequests << status; };
    // The copy has to be taken before the move below, which leaves seams unusable; restart()
    // builds from it.
    builtFrom = seams;
    services = std::make_unique<ServiceRoot>(std::move(seams));

    connectClient();
}

// Tears down from the outside in: first the client and the listener, so no new command arrives,
// then the runs, then the services. Sessions that something still holds after that are cancelled.
ServiceTestBed::~ServiceTestBed() {
    client.reset();
    listener.reset();
    stopServices();
    services.reset();
    for (const std::weak_ptr<HttpSession>& weak : sessions_) {
        if (const std::shared_ptr<HttpSession> session = weak.lock()) {
            session->invalidateAndCancel();
        }
    }
    // Lets the aborted exchanges and the closed connections finish on the loop.
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    // The spin above uses a condition that never holds, so it lasts its full 50 ms. Objects given
    // to deleteLater() may still be waiting, and this deletes them now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Blocks until both pools are idle, while the members their jobs may use still exist.
    workers.waitForDone();
    hashing.waitForDone();
    if (trustsEmulatorCa_) {
        qunsetenv("QUILLBORN_EXTRA_CA_FILE");
    }
}

// The client lives in the same process as the service, so the one program the listener admits is
// the test's own executable. A failed ASSERT_TRUE returns only from this method; the calling test
// runs on unless it checks for the failure.
void ServiceTestBed::start() {
    services->startBootstrap();
    listener = std::make_unique<ServiceListener>(
        *services, ipc::PeerPolicy::forPrograms({QCoreApplication::applicationFilePath()}));
    ASSERT_TRUE(listener->listen(socketPath)) << listener->errorString().toStdString();
}

// Keeps a weak pointer, so tracking does not prolong a session's life. Entries whose session is
// gone stay in the list and are skipped when lock() returns null.
std::shared_ptr<HttpSession> ServiceTestBed::track(std::shared_ptr<HttpSession> session) {
    sessions_.push_back(session);
    return session;
}

// Does nothing without services. The timeout is caught because the destructor calls this too, and
// an exception leaving a destructor would terminate the whole test program.
void ServiceTestBed::stopServices() {
    if (!services) {
        return;
    }
    try {
        runAsync(services->stopRuns());
    } catch (const AsyncTestTimeout&) {
        // Recorded as the test's failure; the services go all the same.
    }
}

// Follows the destructor's order, then builds from a copy of builtFrom, so it can be repeated. The
// new client has no subscription: a test that wants events must call subscribe() again. Events
// from before the restart stay in `events`.
void ServiceTestBed::restart() {
    client.reset();
    listener.reset();
    stopServices();
    services.reset();
    services = std::make_unique<ServiceRoot>(builtFrom);
    start();
    connectClient();
}

void ServiceTestBed::connectClient() {
    client = std::make_unique<ipc::IpcClient>(
        ipc::ClientOptions{.socketPath = socketPath,
                           .servicePolicy = ipc::PeerPolicy::forPrograms({QCoreApplication::applicationFilePath()}),
                           .clock = &clock});
    QObject::connect(client.get(), &ipc::IpcClient::eventReceived,
                     [this](QByteArray bytes) { events << EngineEvent::decodeJson(bytes); });
}

std::shared_ptr<ServiceTestBed::Pending> ServiceTestBed::begin(const EngineCommand& command) {
    auto pending = std::make_shared<Pending>();
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would live in the lambda object, which is gone when
    // begin() returns with the command still in flight.
    auto run = [](ipc::IpcClient* client, QByteArray bytes, std::shared_ptr<Pending> pending) -> QCoro::Task<void> {
        try {
            // The client runs on the fake clock, so the limit is a whole day: moving time by an
            // hour does not expire a waiting command. A real hang is caught by the watchdog in
            // take().
            const std::chrono::nanoseconds limit = std::chrono::hours(24);
            pending->result = co_await client->execute(bytes, limit);
        } catch (const ipc::IpcError& error) {
            pending->failure = error.description();
        }
    };
    const QByteArray bytes = command.encodeJson();
    // A QCoro task starts at once and runs on after its handle is dropped. The shared pending
    // keeps the place for the result alive until then.
    run(client.get(), bytes, pending);
    return pending;
}

// Leaves the result in pending, so a second call decodes the same response again. Failures throw,
// because there is no response to return and gtest's ASSERT macros work only in functions
// returning void.
EngineResponse ServiceTestBed::take(const std::shared_ptr<Pending>& pending) {
    const bool done = spinUntil([&] { return pending->result || pending->failure; });
    if (!done) {
        throw std::runtime_error("no reply");
    }
    if (pending->failure) {
        ADD_FAILURE() << "transport: " << pending->failure->toStdString();
        throw std::runtime_error("transport failure");
    }
    if (!pending->result->responseJSON) {
        ADD_FAILURE() << "error reply: " << pending->result->errorText.value_or(QString()).toStdString();
        throw std::runtime_error("error reply");
    }
    return EngineResponse::decodeJson(*pending->result->responseJSON);
}

EngineResponse ServiceTestBed::send(const EngineCommand& command) {
    return take(begin(command));
}

// Neither encodes nor checks anything, so a test can send malformed bytes and look at the error
// text itself.
ipc::CallResult ServiceTestBed::sendBytes(const QByteArray& bytes) {
    const std::chrono::nanoseconds limit = std::chrono::hours(24);
    return runAsync(client->execute(bytes, limit));
}

bool ServiceTestBed::subscribe() {
    const std::chrono::nanoseconds limit = std::chrono::hours(24);
    return runAsync(client->subscribe(limit));
}

// Tests the condition before the time, so one that already holds returns true without turning the
// loop, and one fulfilled by the last pump still counts. The watchdog measures real time, since
// the fake clock may stand still.
bool ServiceTestBed::spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds watchdog) {
    QElapsedTimer elapsed;
    elapsed.start();
    EventPump events;
    while (!condition()) {
        if (elapsed.elapsed() > watchdog.count()) {
            return false;
        }
        events.pump();
    }
    return true;
}

// With the clock at 5 s and the earliest sleeper due at 35 s this gives 30 s, the step that wakes
// it.
std::optional<std::chrono::nanoseconds> ServiceTestBed::nextWait() const {
    const auto deadline = clock.nextDeadline();
    if (!deadline) {
        return std::nullopt;
    }
    return *deadline - clock.monotonic();
}

void ServiceTestBed::storeSession(const emulator::EmulatorServer::Account& account) {
    const TokenKeys keys{QString::fromStdString(account.sub)};
    const std::pair<QString, QString> items[] = {
        {QString::fromStdString(account.accessToken), keys.accessToken()},
        {QString::fromStdString(account.refreshToken), keys.refreshToken()},
        {QString::fromStdString(account.apiUrl), keys.apiURL()},
        {QString::fromStdString(account.username), keys.username()},
    };
    for (const auto& [value, key] : items) {
        runAsync(keychain->save(value, key));
    }
    // Written last: it names the active account, whose items are all in the keychain by then.
    signIn->defaults->setText(AuthClient::activeSubKey, keys.sub);
}

// Any exception from load() counts as absent, so an unreadable item looks the same as a missing
// one.
bool ServiceTestBed::keychainHas(const QString& key) const {
    auto probe = [](std::shared_ptr<KeychainStore> store, QString key) -> QCoro::Task<bool> {
        try {
            co_await store->load(key);
            co_return true;
        } catch (const std::exception&) {
            co_return false;
        }
    };
    return runAsync(probe(keychain, key));
}

}  // namespace quillborn::testing
