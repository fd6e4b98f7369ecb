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
#include "core/testing/fake_clock.h"
#include "emulator/testing/emulator_fixture.h"
#include "ipc/ipc_client.h"
#include "platform/testing/in_memory_secret_store.h"
#include "service/engine_listener.h"
#include "service/engine_services.h"
#include "service/testing/scripted_network_path.h"

#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn::testing {

struct ServiceTestBedOptions {
    bool databasesUsable = true;
    std::function<std::unique_ptr<BackupHandling>(EngineServices&, SharedDatabases&)> makeBackupHandler;
    std::function<std::shared_ptr<RestoreHandling>(EngineServices&, SharedDatabases&)> makeRestoreHandler;
};

class ServiceTestBed {
public:
    explicit ServiceTestBed(ServiceTestBedOptions options = {});
    ~ServiceTestBed();

    // Bootstraps the services and starts listening.
    void start();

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
    bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds watchdog = std::chrono::seconds(20));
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
    std::unique_ptr<EngineServices> services;
    std::unique_ptr<EngineListener> listener;
    std::unique_ptr<ipc::IpcClient> client;
    QString socketPath;
    QList<EngineEvent> events;
    QList<int> exitRequests;
};

}  // namespace quillborn::testing
