/*
 * Builds a DaemonManager against fakes and drives the Qt event loop by hand so a test can wait on
 * it. The manager is created on first request, so the preferences and the option fields must be
 * set before that. pumpUntil waits in real time, while advanceUntil moves the fake clock between
 * rounds of settle. deliver needs an earlier subscribe, since the service end sends events only to
 * a subscriber.
 */
#include "app/testing/app_test_bed.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace quillborn::app {

namespace {
// Real time allowed for socket traffic to settle; only a hang gets near it.
constexpr int kHangLimitMs = 10'000;
}  // namespace

AuthStateDTO authStateOf(AuthStateDTO::Kind kind, std::optional<QString> errorMessage) {
    AuthStateDTO state;
    state.kind = kind;
    state.errorMessage = std::move(errorMessage);
    return state;
}

DaemonManagerOptions scriptedManagerOptions(const QString& socketPath, const ManagerFakes& fakes,
                                            QString identityBase) {
    DaemonManagerOptions options;
    options.connection = {.socketPath = socketPath,
                          .servicePolicy = ipc::PeerPolicy::forPrograms({QCoreApplication::applicationFilePath()}),
                          .clock = &fakes.clock};
    options.preferences = &fakes.preferences;
    options.clock = &fakes.clock;
    options.notifier = &fakes.notifier;
    options.urlOpener = &fakes.browser;
    options.processRunner = &fakes.process;
    options.processHost = &fakes.process;
    options.workers = &fakes.workers;
    options.identityBase = std::move(identityBase);
    return options;
}

AppTestBed::AppTestBed() : service(dir.filePath(QStringLiteral("run/service.sock"))) {
    preferences = std::make_unique<PreferencesStore>(QStringLiteral("se.quillborn.QuillbornBackup"),
                                                     dir.filePath(QStringLiteral("config")));
    EXPECT_TRUE(service.start());
}

AppTestBed::~AppTestBed() {
    // The manager goes first because its options point at the fakes and the worker pool, which are
    // still alive here. Running workers then finish, and settle handles what they left in the
    // event queue.
    manager_.reset();
    workers.waitForDone();
    settle();
}

DaemonManager& AppTestBed::manager() {
    if (!manager_) {
        const ManagerFakes fakes{clock, *preferences, notifier, browser, process, workers};
        // The options take addresses of the bed's own members, not of the local struct, so that
        // struct may go out of scope.
        DaemonManagerOptions options = scriptedManagerOptions(service.socketPath(), fakes, identityBase);
        options.serviceProgram = serviceProgram;
        options.serviceArguments = serviceArguments;
        options.loginItem = loginItem;
        manager_ = std::make_unique<DaemonManager>(options);
    }
    return *manager_;
}

bool AppTestBed::pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > kHangLimitMs) {
            ADD_FAILURE() << "pumpUntil: condition not reached";
            return false;
        }
        // WaitForMoreEvents can block on an idle queue; the 2 ms timer wakes it so the condition
        // and the time limit are checked again.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(2);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

bool AppTestBed::advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step) {
    // Bounded so that a task that never ends fails instead of hanging.
    constexpr int kMaxRounds = 2000;
    // Settling and checking come before the advance, so a condition that already holds costs no
    // fake time. With a step of 500 ms, 2000 rounds cover 1000 s.
    for (int round = 0; round < kMaxRounds; ++round) {
        settle();
        if (done()) {
            return true;
        }
        clock.advance(step);
    }
    ADD_FAILURE() << "advanceUntil: condition not reached";
    return false;
}

void AppTestBed::subscribe() {
    EXPECT_TRUE(finish(manager().subscribeToEvents()));
}

void AppTestBed::deliver(const EngineEvent& event) {
    // Read before sending, so the wait below ends on a rise in the count and not on events handled
    // earlier.
    const qint64 before = manager().eventsHandled();
    service.sendEvent(event);
    pumpUntil([&] { return manager().eventsHandled() > before; });
    settle();
}

void AppTestBed::settle() {
    for (int i = 0; i < 20; ++i) {
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(1);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace quillborn::app
