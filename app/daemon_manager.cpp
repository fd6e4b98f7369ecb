#include "app/daemon_manager.h"

namespace quillborn::app {

DaemonManager::DaemonManager(DaemonManagerOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      log_(log::kLibrarySubsystem, QStringLiteral("DaemonManager")),
      connection_(new DaemonConnection(options_.connection, this)),
      workers_(options_.workers ? options_.workers : QThreadPool::globalInstance()) {
    Q_ASSERT(options_.preferences && options_.clock && options_.notifier);
    connection_->setEventHandler(this, [this](const EngineEvent& event) { handleEvent(event); });
    // Values are read, never written back here: nothing of the start-up may
    // change what the user stored, and nothing is sent to the service yet.
    loadHistories();
    prefs_ = AppPreferences::read(*options_.preferences);
}

DaemonManager::~DaemonManager() = default;

QCoro::Task<EngineResponse> DaemonManager::send(EngineCommand command) {
    return connection_->send(std::move(command));
}

QCoro::Task<bool> DaemonManager::subscribeToEvents() {
    return connection_->subscribeToEvents();
}

void DaemonManager::startDetached(QCoro::Task<void> task, const QString& what) {
    fireAndForget(std::move(task), log_, what);
}

void DaemonManager::sendInBackground(EngineCommand command) {
    QPointer<DaemonManager> self(this);
    auto run = [](QPointer<DaemonManager> self, EngineCommand command) -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        try {
            co_await self->send(command);
        } catch (const DaemonClientError&) {
            // send has logged what it had to; a setting the service missed is
            // pushed again at the next start-up.
        }
    };
    startDetached(run(self, std::move(command)), QStringLiteral("setting push"));
}

void DaemonManager::storeBoolean(bool& field, const QString& key, bool value, const char* name) {
    const bool changedValue = field != value;
    field = value;
    if (changedValue) {
        notify(name);
    }
    options_.preferences->setBoolean(key, value);
}

void DaemonManager::storeInteger(qint64& field, const QString& key, qint64 value, const char* name) {
    const bool changedValue = field != value;
    field = value;
    if (changedValue) {
        notify(name);
    }
    options_.preferences->setInteger(key, value);
}

void DaemonManager::setOnboardingFoldersConfirmed(bool value) {
    storeBoolean(prefs_.onboardingFoldersConfirmed, PreferenceKeys::onboardingFoldersConfirmed, value,
                 "onboardingFoldersConfirmed");
}

void DaemonManager::setOnboardingConfigureSkipped(bool value) {
    storeBoolean(prefs_.onboardingConfigureSkipped, PreferenceKeys::onboardingConfigureSkipped, value,
                 "onboardingConfigureSkipped");
}

void DaemonManager::setOnboardingCompleteSeen(bool value) {
    storeBoolean(prefs_.onboardingCompleteSeen, PreferenceKeys::onboardingCompleteSeen, value,
                 "onboardingCompleteSeen");
}

void DaemonManager::setBackupAutomationArmed(bool value) {
    storeBoolean(prefs_.backupAutomationArmed, PreferenceKeys::backupAutomationArmed, value, "backupAutomationArmed");
    sendInBackground(command::SetBackupAutomationArmed{.armed = prefs_.backupAutomationArmed});
}

void DaemonManager::setScheduleMode(ScheduleMode mode) {
    const bool changedValue = prefs_.scheduleMode != mode;
    prefs_.scheduleMode = mode;
    if (changedValue) {
        notify("scheduleMode");
    }
    options_.preferences->setText(PreferenceKeys::scheduleMode, scheduleModeRawValue(mode));
    pushSchedule();
}

void DaemonManager::setScheduleHour(qint64 hour) {
    storeInteger(prefs_.scheduleHour, PreferenceKeys::scheduleHour, hour, "scheduleHour");
    pushSchedule();
}

void DaemonManager::setScheduleWeekday(qint64 weekday) {
    storeInteger(prefs_.scheduleWeekday, PreferenceKeys::scheduleWeekday, weekday, "scheduleWeekday");
    pushSchedule();
}

void DaemonManager::setMaxConcurrentUploads(qint64 count) {
    storeInteger(prefs_.maxConcurrentUploads, PreferenceKeys::maxConcurrentUploads, count, "maxConcurrentUploads");
    sendInBackground(command::SetMaxConcurrentUploads{.count = prefs_.maxConcurrentUploads});
}

// The application counts bits per second; the service takes bytes.
void DaemonManager::setUploadSpeedLimitBps(qint64 bitsPerSecond) {
    storeInteger(prefs_.uploadSpeedLimitBps, PreferenceKeys::uploadSpeedLimitBps, bitsPerSecond, "uploadSpeedLimitBps");
    sendInBackground(command::SetUploadSpeedLimit{.bytesPerSecond = prefs_.uploadSpeedLimitBps / 8});
}

void DaemonManager::setDownloadSpeedLimitBps(qint64 bitsPerSecond) {
    storeInteger(prefs_.downloadSpeedLimitBps, PreferenceKeys::downloadSpeedLimitBps, bitsPerSecond,
                 "downloadSpeedLimitBps");
    sendInBackground(command::SetDownloadSpeedLimit{.bytesPerSecond = prefs_.downloadSpeedLimitBps / 8});
}

void DaemonManager::pushSchedule() {
    sendInBackground(command::SetSchedule{.mode = scheduleModeCommandValue(prefs_.scheduleMode),
                                          .hour = prefs_.scheduleHour,
                                          .weekday = prefs_.scheduleWeekday});
}

QCoro::Task<void> DaemonManager::pushTransferSettings() {
    QPointer<DaemonManager> self(this);
    // Each value is read just before its send: the user may change one while
    // an earlier send waits.
    const std::array<std::function<EngineCommand()>, 4> steps{
        [this] { return EngineCommand(command::SetMaxConcurrentUploads{.count = prefs_.maxConcurrentUploads}); },
        [this] {
            return EngineCommand(command::SetUploadSpeedLimit{.bytesPerSecond = prefs_.uploadSpeedLimitBps / 8});
        },
        [this] {
            return EngineCommand(command::SetDownloadSpeedLimit{.bytesPerSecond = prefs_.downloadSpeedLimitBps / 8});
        },
        [this] { return EngineCommand(command::SetBackupAutomationArmed{.armed = prefs_.backupAutomationArmed}); },
    };
    for (const auto& step : steps) {
        if (!self) {
            co_return;
        }
        EngineCommand command = step();
        try {
            co_await send(command);
        } catch (const DaemonClientError&) {
        }
    }
}

}  // namespace quillborn::app
