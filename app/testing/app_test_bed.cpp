#include "app/testing/app_test_bed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillborn::app {

namespace {
// Real time allowed for socket traffic to settle; only a hang gets near it.
constexpr int kHangLimitMs = 10'000;
}  // namespace

AppTestBed::AppTestBed() : service(dir.filePath(QStringLiteral("run/service.sock"))) {
    preferences = std::make_unique<PreferencesStore>(QStringLiteral("se.quillborn.QuillbornBackup"),
                                                     dir.filePath(QStringLiteral("config")));
    EXPECT_TRUE(service.start());
}

AppTestBed::~AppTestBed() {
    m_manager.reset();
    workers.waitForDone();
    settle();
}

DaemonManager& AppTestBed::manager() {
    if (!m_manager) {
        DaemonManagerOptions options;
        options.connection = {.socketPath = service.socketPath(),
                              .servicePolicy = ipc::PeerPolicy::forPrograms({QCoreApplication::applicationFilePath()}),
                              .clock = &clock};
        options.preferences = preferences.get();
        options.clock = &clock;
        options.notifier = &notifier;
        options.urlOpener = &browser;
        options.processRunner = &process;
        options.processHost = &process;
        options.workers = &workers;
        options.identityBase = identityBase;
        m_manager = std::make_unique<DaemonManager>(options);
    }
    return *m_manager;
}

bool AppTestBed::pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > kHangLimitMs) {
            ADD_FAILURE() << "pumpUntil: condition not reached";
            return false;
        }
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
    bool applied = false;
    auto connection = QObject::connect(&manager(), &DaemonManager::changed, [&] { applied = true; });
    service.sendEvent(event);
    pumpUntil([&] { return applied; });
    QObject::disconnect(connection);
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
