#pragma once

// One DaemonManager wired to a scripted service end on a real socket, a fake
// clock, preferences in a temporary folder, and recording fakes for
// notifications, the browser and the service process.
//
//   AppTestBed bed;
//   DaemonManager& manager = bed.manager();
//   auto pending = bed.startTask(manager.startBackup());
//   bed.pumpUntil([&] { return pending->done; });

#include "app/daemon_manager.h"
#include "app/testing/recording_notifier.h"
#include "app/testing/scripted_process.h"
#include "app/testing/scripted_service_end.h"
#include "core/preferences.h"
#include "core/testing/fake_clock.h"
#include "platform/testing/recording_url_opener.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace quillborn::app {

// A DaemonManager's options wired to a test's fakes, for a service end at
// `socketPath` that runs in this test program.
struct ManagerFakes {
    FakeClock& clock;
    PreferencesStore& preferences;
    RecordingNotifier& notifier;
    platform::testing::RecordingUrlOpener& browser;
    ScriptedServiceProcess& process;
    QThreadPool& workers;
};
// A sign-in state as the service reports it.
AuthStateDTO authStateOf(AuthStateDTO::Kind kind, std::optional<QString> errorMessage = std::nullopt);

DaemonManagerOptions scriptedManagerOptions(const QString& socketPath, const ManagerFakes& fakes,
                                            QString identityBase = {});

// The outcome of a coroutine the test started and did not await.
template <class T>
struct Pending {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
};

class AppTestBed {
public:
    AppTestBed();
    ~AppTestBed();

    // Built on first use, after the test prepared preferences.
    DaemonManager& manager();
    DaemonConnection& connection() { return manager().connection(); }

    // Runs the event loop until `done` holds; fails the test (and returns
    // false) when real time runs out, which only catches hangs.
    bool pumpUntil(const std::function<bool()>& done);
    // Lets queued work and socket traffic settle.
    void settle();

    // Runs `task` to its end under the event loop; rethrows its exception.
    template <class T>
    T finish(QCoro::Task<T> task) {
        auto pending = startTask(std::move(task));
        pumpUntil([&] { return pending->done; });
        if (pending->error) {
            std::rethrow_exception(pending->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*pending->value);
        }
    }

    // As finish, moving the fake clock on by `step` whenever the task is
    // left waiting (retry pauses, time limits).
    template <class T>
    T finishAdvancing(QCoro::Task<T> task, std::chrono::milliseconds step) {
        auto pending = startTask(std::move(task));
        advanceUntil([&] { return pending->done; }, step);
        if (pending->error) {
            std::rethrow_exception(pending->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*pending->value);
        }
    }
    bool advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step);

    // Subscribes the manager to the scripted service's events.
    void subscribe();
    // Sends `event` through the socket and waits until the manager applied it.
    void deliver(const EngineEvent& event);

    template <class T>
    std::shared_ptr<Pending<T>> startTask(QCoro::Task<T> task) {
        auto pending = std::make_shared<Pending<T>>();
        drive(pending, std::move(task));
        return pending;
    }

    QTemporaryDir dir;
    FakeClock clock;
    ScriptedServiceEnd service;
    std::unique_ptr<PreferencesStore> preferences;
    RecordingNotifier notifier;
    platform::testing::RecordingUrlOpener browser;
    ScriptedServiceProcess process;
    QThreadPool workers;
    QString identityBase = QStringLiteral("https://identity.example.test");
    // The service program the manager starts where no service manager runs.
    QString serviceProgram;
    QStringList serviceArguments;
    // The login item's options (the preferences default to the manager's).
    LoginItemOptions loginItem;

private:
    template <class T>
    static QCoro::Task<void> drive(std::shared_ptr<Pending<T>> pending, QCoro::Task<T> task) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                pending->value.emplace();
            } else {
                pending->value.emplace(co_await task);
            }
        } catch (...) {
            pending->error = std::current_exception();
        }
        pending->done = true;
    }

    std::unique_ptr<DaemonManager> manager_;
};

}  // namespace quillborn::app
