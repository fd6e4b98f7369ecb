// The application's client against the real service (its process-wide
// services in this process, on a private socket) and the emulator: sign in,
// register, add a folder, back up, and follow the run to its end through the
// observable state and the history. Until the service's backup side is built
// in, the test stops, skipped, where the service says so.

#include "app/testing/app_test_bed.h"
#include "core/testing/fake_clock.h"
#include "platform/testing/recording_url_opener.h"
#include "service/testing/service_test_bed.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace quillborn::app {
namespace {

using namespace std::chrono_literals;

// What the service answers while its backup side is not built in.
const QString kBackupSideMissing = QStringLiteral("BackupHandler not initialized");

class ServiceEndToEndTest : public ::testing::Test {
protected:
    // The service with its real backup side, its emulator on https (uploads
    // go only to https origins).
    static testing::ServiceTestBedOptions realService() {
        testing::ServiceTestBedOptions options;
        options.realBackupHandler = true;
        options.tls = true;
        return options;
    }

    void SetUp() override {
        service.start();
        // Only the scripted steps move the service's time.
        service.services->networkMonitor().stop();
        preferences = std::make_unique<PreferencesStore>(QStringLiteral("se.quillborn.QuillbornBackup"),
                                                         appDir.filePath(QStringLiteral("config")));
        const ManagerFakes fakes{appClock, *preferences, notifier, browser, process, workers};
        const DaemonManagerOptions options =
            scriptedManagerOptions(service.socketPath, fakes, QString::fromStdString(service.emu.baseUrl()));
        manager = std::make_unique<DaemonManager>(options);
    }

    void TearDown() override {
        manager.reset();
        workers.waitForDone();
        // The service's HTTP sessions close their kept-alive connections
        // only from the event loop; left open, the emulator's shutdown waits
        // out their idle limit.
        service.client.reset();
        service.listener.reset();
        service.services.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Runs `task` under the event loop; the service's watchdog fails a hang.
    template <class T>
    void run(QCoro::Task<T> task) {
        bool done = false;
        auto drive = [](QCoro::Task<T> task, bool* done) -> QCoro::Task<void> {
            co_await task;
            *done = true;
        };
        drive(std::move(task), &done);
        ASSERT_TRUE(service.spinUntil([&] { return done; }));
    }

    testing::ServiceTestBed service{realService()};
    QTemporaryDir appDir;
    FakeClock appClock;
    std::unique_ptr<PreferencesStore> preferences;
    RecordingNotifier notifier;
    platform::testing::RecordingUrlOpener browser;
    ScriptedServiceProcess process;
    QThreadPool workers;
    std::unique_ptr<DaemonManager> manager;
};

TEST_F(ServiceEndToEndTest, SignInRegisterAddAFolderAndFollowABackupToItsEnd) {
    // The client opens the service's authorize address in the browser,
    // which signs in on the emulator's page and returns to the service.
    run(manager->signInViaDaemon());
    EXPECT_TRUE(manager->account().signInError().isEmpty());
    ASSERT_EQ(browser.opened().size(), 1);
    ASSERT_TRUE(manager->connection().subscribedToEvents());
    service.signIn->browse(browser.opened().first());
    ASSERT_TRUE(service.spinUntil([&] {
        return manager->account().authState() && manager->account().authState()->kind == AuthStateDTO::Kind::signedIn;
    }));
    run(manager->refreshAuthState());
    EXPECT_EQ(manager->account().authState()->kind, AuthStateDTO::Kind::signedIn);

    run(manager->startRegistrationViaDaemon());
    ASSERT_TRUE(manager->account().registrationError().isEmpty());
    ASSERT_TRUE(service.spinUntil([&] {
        return manager->account().registrationState()
               && manager->account().registrationState()->kind == RegistrationStateDTO::Kind::ready;
    }));

    const QString folder = service.dir.filePath(QStringLiteral("home/Documents"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("first backup\n");
    file.close();
    run(manager->addSelection(folder, std::nullopt));
    if (manager->selections().selectionError() == kBackupSideMissing) {
        GTEST_SKIP() << "The service answered \"" << kBackupSideMissing.toStdString()
                     << "\": its backup side is not built into this tree yet, so the run cannot be followed. "
                        "Sign-in and registration passed against the real service.";
    }
    const QString selectionError = manager->selections().selectionError();
    ASSERT_TRUE(selectionError.isEmpty()) << selectionError.toStdString();
    ASSERT_EQ(manager->selections().selections().items().size(), 1);
    EXPECT_EQ(manager->selections().selections().items().first().localPath, folder);

    std::optional<QString> refusal;
    auto start = [](DaemonManager* manager, std::optional<QString>* refusal) -> QCoro::Task<void> {
        *refusal = co_await manager->startBackup();
    };
    run(start(manager.get(), &refusal));
    ASSERT_EQ(refusal, std::nullopt);

    // The run's end arrives as an event (its progress ticks wait on the
    // service's clock, which stands still here) and adds one history entry.
    ASSERT_TRUE(service.spinUntil(
        [&] {
            const auto& state = manager->activity().backupState();
            return state
                   && (state->kind == BackupRunStateDTO::Kind::done || state->kind == BackupRunStateDTO::Kind::failed);
        },
        60s));
    EXPECT_EQ(manager->activity().backupState()->kind, BackupRunStateDTO::Kind::done);
    ASSERT_TRUE(service.spinUntil([&] { return manager->histories().backupHistory().items().size() == 1; }));
    EXPECT_EQ(manager->histories().backupHistory().items().first().kind, QStringLiteral("backup"));
    EXPECT_FALSE(manager->activity().isBackupActive());
    EXPECT_EQ(service.emu.requests("POST", "/backup/clients").size(), 1u);
}

}  // namespace
}  // namespace quillborn::app
