#pragma once

// The service's process-wide services built in-process against an emulator,
// listening on a private socket, with a client connected the way the
// application connects:
//
//   ServiceTestBed bed;                       // bed.start() binds and bootstraps
//   EngineResponse r = bed.send(command::Ping{});
//   bed.subscribe();  bed.events;              // events seen by the client
//
// Time is a FakeClock that moves only when the test says; spinUntil() runs
// the event loop until a condition holds (a real-time watchdog fails hangs).

#include "auth/keychain_store.h"
#include "auth/testing/sign_in_harness.h"
#include "contract/engine_command.h"
#include "contract/engine_event.h"
#include "contract/engine_response.h"
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "emulator/testing/emulator_fixture.h"
#include "ipc/ipc_client.h"
#include "platform/testing/fixture_photo_library.h"
#include "platform/testing/in_memory_secret_store.h"
#include "service/backup_handler.h"
#include "service/service_listener.h"
#include "service/service_root.h"
#include "service/testing/scripted_network_path.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillborn::testing {

struct ServiceTestBedOptions {
    bool databasesUsable = true;
    // The emulator speaks https, its CA trusted by every session of the bed
    // (uploads go only to https origins).
    bool tls = false;
    // The real backup handler over the bed's local side (below), unless
    // makeBackupHandler is given; `adjustBackup` may replace seams.
    bool realBackupHandler = false;
    std::function<void(BackupHandler::Seams&)> adjustBackup;
    std::function<std::shared_ptr<BackupHandling>(ServiceRoot&, SharedDatabases&)> makeBackupHandler;
    std::function<std::shared_ptr<RestoreHandling>(ServiceRoot&, SharedDatabases&)> makeRestoreHandler;
};

template <class E>
qsizetype countEvents(const QList<EngineEvent>& events) {
    return std::count_if(events.begin(), events.end(), [](const EngineEvent& e) { return e.is<E>(); });
}

// The last event of that kind, if any (a pointer into the list: copy it
// before more events arrive).
template <class E>
const E* lastEvent(const QList<EngineEvent>& events) {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (const E* found = it->getIf<E>()) {
            return found;
        }
    }
    return nullptr;
}

class ServiceTestBed {
public:
    explicit ServiceTestBed(ServiceTestBedOptions options = {});
    ~ServiceTestBed();

    // Bootstraps the services and starts listening.
    void start();
    // Ends the services and brings them up again on the same data, keyring
    // and socket, as a restart of the service would.
    void restart();
    // Stops the runs in flight and waits for their ends, as the service's
    // owner does before it destroys the services (done by restart() and at
    // the bed's end).
    void stopServices();

    // One command through the socket; the decoded response (fails the test
    // on an error text or a transport error).
    EngineResponse send(const EngineCommand& command);
    // The raw exchange.
    ipc::CallResult sendBytes(const QByteArray& bytes);
    // Starts a command without waiting for it; take() collects the response.
    struct Pending;
    std::shared_ptr<Pending> begin(const EngineCommand& command);
    EngineResponse take(const std::shared_ptr<Pending>& pending);

    bool subscribe();
    // Runs the event loop until `condition` holds; false after the watchdog.
    bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds watchdog = kHangWatchdog);
    // The time between now and the earliest sleeper, if any.
    std::optional<std::chrono::nanoseconds> nextWait() const;

    // Stores a session of the emulator's account as an earlier sign-in would.
    void storeSession(const emulator::EmulatorServer::Account& account);
    bool keychainHas(const QString& key) const;

    emulator::EmulatorFixture emu;
    FakeClock clock;
    // The HTTP sessions' exchange limits run on this one; no test moves it.
    FakeClock sessionClock;
    QTemporaryDir dir;
    std::shared_ptr<platform::testing::InMemorySecretStore> secrets;
    std::shared_ptr<KeychainStore> keychain;
    std::unique_ptr<SignInHarness> signIn;
    ScriptedNetworkPath network;
    std::unique_ptr<ServiceRoot> services;
    std::unique_ptr<ServiceListener> listener;
    std::unique_ptr<ipc::IpcClient> client;
    QString socketPath;
    QList<EngineEvent> events;
    QList<int> exitRequests;
    // What the services were built from, for restart().
    ServiceRootSeams builtFrom;

    // The local side of the real backup handler: the pools, the availability
    // and a volume monitor the test drives by emitting its signals.
    QThreadPool workers;
    QThreadPool hashing;
    SystemLocalAvailability availability;
    platform::VolumeMonitor volumes;
    // The photo library Photos passes read; its temporary files go to
    // photoTemporaryDirectory() in the bed's folder.
    std::shared_ptr<platform::testing::FixturePhotoLibrary> photoLibrary =
        std::make_shared<platform::testing::FixturePhotoLibrary>();
    QString photoTemporaryDirectory() const { return dir.filePath(QStringLiteral("photo-temporary")); }

    // Every HTTP session the bed's factories made: closed at the end, so that
    // no connection a suspended task still holds keeps the emulator waiting.
    std::shared_ptr<HttpSession> track(std::shared_ptr<HttpSession> session);

private:
    void connectClient();

    bool trustsEmulatorCa_ = false;
    std::vector<std::weak_ptr<HttpSession>> sessions_;
};

}  // namespace quillborn::testing
