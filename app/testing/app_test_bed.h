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

    std::unique_ptr<DaemonManager> m_manager;
};

}  // namespace quillborn::app
