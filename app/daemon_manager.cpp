#include "app/daemon_manager.h"

namespace quillborn::app {

DaemonManager::DaemonManager(DaemonManagerOptions options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_log(log::kLibrarySubsystem, QStringLiteral("DaemonManager")),
      m_connection(new DaemonConnection(m_options.connection, this)),
      m_workers(m_options.workers ? m_options.workers : QThreadPool::globalInstance()) {
    Q_ASSERT(m_options.preferences && m_options.clock && m_options.notifier);
    m_connection->setEventHandler(this, [this](const EngineEvent& event) { handleEvent(event); });
    // Values are read, never written back here: nothing of the start-up may
    // change what the user stored, and nothing is sent to the service yet.
    loadHistories();
    m_prefs = AppPreferences::read(*m_options.preferences);
}

DaemonManager::~DaemonManager() = default;

QCoro::Task<EngineResponse> DaemonManager::send(EngineCommand command) { return m_connection->send(std::move(command)); }

QCoro::Task<bool> DaemonManager::subscribeToEvents() { return m_connection->subscribeToEvents(); }

void DaemonManager::startDetached(QCoro::Task<void> task, const QString& what) {
    fireAndForget(std::move(task), m_log, what);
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
    m_options.preferences->setBoolean(key, value);
}

void DaemonManager::storeInteger(qint64& field, const QString& key, qint64 value, const char* name) {
    const bool changedValue = field != value;
    field = value;
    if (changedValue) {
        notify(name);
    }
    m_options.preferences->setInteger(key, value);
}

void DaemonManager::setOnboardingFoldersConfirmed(bool value) {
    storeBoolean(m_prefs.onboardingFoldersConfirmed, PreferenceKeys::onboardingFoldersConfirmed, value,
                 "onboardingFoldersConfirmed");
}

void DaemonManager::setOnboardingConfigureSkipped(bool value) {
    storeBoolean(m_prefs.onboardingConfigureSkipped, PreferenceKeys::onboardingConfigureSkipped, value,
                 "onboardingConfigureSkipped");
}

void DaemonManager::setOnboardingCompleteSeen(bool value) {
    storeBoolean(m_prefs.onboardingCompleteSeen, PreferenceKeys::onboardingCompleteSeen, value,
                 "onboardingCompleteSeen");
}

void DaemonManager::setBackupAutomationArmed(bool value) {
    storeBoolean(m_prefs.backupAutomationArmed, PreferenceKeys::backupAutomationArmed, value, "backupAutomationArmed");
    sendInBackground(command::SetBackupAutomationArmed{.armed = m_prefs.backupAutomationArmed});
}

void DaemonManager::setScheduleMode(ScheduleMode mode) {
    const bool changedValue = m_prefs.scheduleMode != mode;
    m_prefs.scheduleMode = mode;
    if (changedValue) {
        notify("scheduleMode");
    }
    m_options.preferences->setText(PreferenceKeys::scheduleMode, scheduleModeRawValue(mode));
    pushSchedule();
}

void DaemonManager::setScheduleHour(qint64 hour) {
    storeInteger(m_prefs.scheduleHour, PreferenceKeys::scheduleHour, hour, "scheduleHour");
    pushSchedule();
}

void DaemonManager::setScheduleWeekday(qint64 weekday) {
    storeInteger(m_prefs.scheduleWeekday, PreferenceKeys::scheduleWeekday, weekday, "scheduleWeekday");
    pushSchedule();
}

void DaemonManager::setMaxConcurrentUploads(qint64 count) {
    storeInteger(m_prefs.maxConcurrentUploads, PreferenceKeys::maxConcurrentUploads, count, "maxConcurrentUploads");
    sendInBackground(command::SetMaxConcurrentUploads{.count = m_prefs.maxConcurrentUploads});
}

// The application counts bits per second; the service takes bytes.
void DaemonManager::setUploadSpeedLimitBps(qint64 bitsPerSecond) {
    storeInteger(m_prefs.uploadSpeedLimitBps, PreferenceKeys::uploadSpeedLimitBps, bitsPerSecond,
                 "uploadSpeedLimitBps");
    sendInBackground(command::SetUploadSpeedLimit{.bytesPerSecond = m_prefs.uploadSpeedLimitBps / 8});
}

void DaemonManager::setDownloadSpeedLimitBps(qint64 bitsPerSecond) {
    storeInteger(m_prefs.downloadSpeedLimitBps, PreferenceKeys::downloadSpeedLimitBps, bitsPerSecond,
                 "downloadSpeedLimitBps");
    sendInBackground(command::SetDownloadSpeedLimit{.bytesPerSecond = m_prefs.downloadSpeedLimitBps / 8});
}

void DaemonManager::pushSchedule() {
    sendInBackground(command::SetSchedule{.mode = scheduleModeCommandValue(m_prefs.scheduleMode),
                                          .hour = m_prefs.scheduleHour,
                                          .weekday = m_prefs.scheduleWeekday});
}

QCoro::Task<void> DaemonManager::pushTransferSettings() {
    QPointer<DaemonManager> self(this);
    // Each value is read just before its send: the user may change one while
    // an earlier send waits.
    const std::array<std::function<EngineCommand()>, 4> steps{
        [this] { return EngineCommand(command::SetMaxConcurrentUploads{.count = m_prefs.maxConcurrentUploads}); },
        [this] {
            return EngineCommand(command::SetUploadSpeedLimit{.bytesPerSecond = m_prefs.uploadSpeedLimitBps / 8});
        },
        [this] {
            return EngineCommand(command::SetDownloadSpeedLimit{.bytesPerSecond = m_prefs.downloadSpeedLimitBps / 8});
        },
        [this] { return EngineCommand(command::SetBackupAutomationArmed{.armed = m_prefs.backupAutomationArmed}); },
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
