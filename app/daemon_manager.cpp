/*
 * Builds the manager with its state slices and carries the settings from the screens to the
 * preferences and the service. A setter changes the slice first, then queues the value for the
 * preferences writer, and for settings the service needs it finally sends a command that nobody
 * awaits. Commands are built from the slice, so that first step has to come before the send. The
 * slices are also handed out with the command interfaces as one bundle for the screens.
 */
#include "app/daemon_manager.h"

namespace quillborn::app {

// Members are initialised in the order the header declares them. options_ comes first and takes
// over the argument, so everything after it must read options_ and not the moved-from parameter.
// The slices and the connection get this object as parent, so Qt deletes them after the class's
// own members are gone.
DaemonManager::DaemonManager(DaemonManagerOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      log_(log::kLibrarySubsystem, QStringLiteral("DaemonManager")),
      settingsWriter_(std::make_unique<PreferenceWriter>(*options_.preferences)),
      connection_(new DaemonConnection(options_.connection, this)),
      workers_(*options_.workers),
      account_(new AccountState(this)),
      selections_(new SelectionsState(this)),
      activity_(new ActivityState(this)),
      storage_(new StorageState(this)),
      histories_(new HistoriesState(this)),
      photos_(new PhotosState(this)),
      // Values are read, never written back here: nothing of the start-up may
      // change what the user stored, and nothing is sent to the service yet.
      settings_(new SettingsState(AppPreferences::read(*options_.preferences), this)),
      service_(new ServiceState(this)),
      loginItem_(nullptr) {
    Q_ASSERT(options_.preferences && options_.clock && options_.notifier && options_.workers);
    // Works on a copy, so that filling in the default store leaves options_ as the caller gave it.
    LoginItemOptions loginItemOptions = options_.loginItem;
    if (!loginItemOptions.preferences) {
        loginItemOptions.preferences = options_.preferences;
    }
    // Created here and not in the initialiser list because its options are complete only after the
    // default above is applied.
    loginItem_ = new LoginItemManager(std::move(loginItemOptions), this);
    connection_->setEventHandler(this, [this](const EngineEvent& event) { handleEvent(event); });
    connection_->setReviver(this, [this](QString reason) { return reviveService(std::move(reason)); });
    connect(connection_, &DaemonConnection::serviceReachableChanged, this, &DaemonManager::followServiceReachability);
    // The signal cannot await a coroutine, so the greeting runs detached and a failure is logged
    // under the given label.
    connect(connection_, &DaemonConnection::serviceReturned, this,
            [this] { startDetached(greetReturnedService(), QStringLiteral("service return")); });
    loadHistories();
    followOnboardingInputs();
}

DaemonManager::~DaemonManager() = default;

// Failures surface as DaemonClientError, which the two senders in this file catch; other callers
// have to handle it themselves.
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
    // The lambda captures nothing on purpose. A coroutine copies its parameters into its own
    // frame, but captures stay in the lambda object, which is gone once this function returns
    // while the send may still be waiting.
    auto run = [](QPointer<DaemonManager> self, EngineCommand command) -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        try {
            // Nothing after this wait touches the manager, so it does not matter if the manager is
            // destroyed in the meantime.
            co_await self->send(command);
        } catch (const DaemonClientError&) {
            // send has logged what it had to; a setting the service missed is
            // pushed again at the next start-up.
        }
    };
    startDetached(run(self, std::move(command)), QStringLiteral("setting push"));
}

// Every assignment stores the value, also an unchanged one; observers hear
// only of a change.
void DaemonManager::storeBoolean(void (SettingsState::*set)(bool), const QString& key, bool value) {
    (settings_->*set)(value);
    // The writer thread does the actual write, so the stored value can lag behind the slice until
    // waitForSettingsWrites() returns.
    settingsWriter_->setBoolean(key, value);
}

// The member pointer chooses the slice's setter and the key chooses where the value is stored.
// Nothing checks that the two belong together, so each caller must pass a matching pair.
void DaemonManager::storeInteger(void (SettingsState::*set)(qint64), const QString& key, qint64 value) {
    (settings_->*set)(value);
    settingsWriter_->setInteger(key, value);
}

// The three guide flags stay within the application: they are stored, but no command goes to the
// service.
void DaemonManager::setOnboardingFoldersConfirmed(bool value) {
    storeBoolean(&SettingsState::setOnboardingFoldersConfirmed, PreferenceKeys::onboardingFoldersConfirmed, value);
}

void DaemonManager::setOnboardingConfigureSkipped(bool value) {
    storeBoolean(&SettingsState::setOnboardingConfigureSkipped, PreferenceKeys::onboardingConfigureSkipped, value);
}

void DaemonManager::setOnboardingCompleteSeen(bool value) {
    storeBoolean(&SettingsState::setOnboardingCompleteSeen, PreferenceKeys::onboardingCompleteSeen, value);
}

void DaemonManager::setBackupAutomationArmed(bool value) {
    storeBoolean(&SettingsState::setBackupAutomationArmed, PreferenceKeys::backupAutomationArmed, value);
    sendInBackground(command::SetBackupAutomationArmed{.armed = value});
}

void DaemonManager::setScheduleMode(ScheduleMode mode) {
    settings_->setScheduleMode(mode);
    // Stored as the mode's raw text, not as a number, so reordering the enum would not change what
    // a stored value means.
    settingsWriter_->setText(PreferenceKeys::scheduleMode, scheduleModeRawValue(mode));
    pushSchedule();
}

// The hour is stored as given, without a range check. The service then receives it together with
// the current mode and weekday.
void DaemonManager::setScheduleHour(qint64 hour) {
    storeInteger(&SettingsState::setScheduleHour, PreferenceKeys::scheduleHour, hour);
    pushSchedule();
}

void DaemonManager::setScheduleWeekday(qint64 weekday) {
    storeInteger(&SettingsState::setScheduleWeekday, PreferenceKeys::scheduleWeekday, weekday);
    pushSchedule();
}

void DaemonManager::setMaxConcurrentUploads(qint64 count) {
    storeInteger(&SettingsState::setMaxConcurrentUploads, PreferenceKeys::maxConcurrentUploads, count);
    // The count is stored and sent as the user chose it. If the service clamps it, the preferences
    // still hold the original number.
    sendInBackground(maxConcurrentUploadsCommand(count));
}

void DaemonManager::setUploadSpeedLimitBps(qint64 bitsPerSecond) {
    // The slice and the preferences keep bits per second; the conversion to bytes happens only in
    // the command.
    storeInteger(&SettingsState::setUploadSpeedLimitBps, PreferenceKeys::uploadSpeedLimitBps, bitsPerSecond);
    sendInBackground(uploadSpeedLimitCommand(bitsPerSecond));
}

void DaemonManager::setDownloadSpeedLimitBps(qint64 bitsPerSecond) {
    storeInteger(&SettingsState::setDownloadSpeedLimitBps, PreferenceKeys::downloadSpeedLimitBps, bitsPerSecond);
    sendInBackground(downloadSpeedLimitCommand(bitsPerSecond));
}

// Reads the slice and not the preferences store, because the newest value may still be waiting for
// the writer thread. One command carries all three fields, so changing one of them resends the
// other two.
void DaemonManager::pushSchedule() {
    // Sent as the preferences hold it, also a weekday outside 1-7 that an
    // older version stored: the service takes the schedule as given and never
    // refuses it, so the mode always reaches it.
    const AppPreferences& prefs = settings_->preferences();
    sendInBackground(command::SetSchedule{
        .mode = rawValue(prefs.scheduleMode), .hour = prefs.scheduleHour, .weekday = prefs.scheduleWeekday});
}

// The service clamps the count to its own range.
EngineCommand DaemonManager::maxConcurrentUploadsCommand(qint64 count) {
    return command::SetMaxConcurrentUploads{.count = count};
}

// The application counts bits per second; the service takes bytes.
EngineCommand DaemonManager::uploadSpeedLimitCommand(qint64 bitsPerSecond) {
    // Integer division drops the remainder: 1000000 bits become 125000 bytes, and 1001 bits become
    // 125.
    return command::SetUploadSpeedLimit{.bytesPerSecond = bitsPerSecond / 8};
}

EngineCommand DaemonManager::downloadSpeedLimitCommand(qint64 bitsPerSecond) {
    return command::SetDownloadSpeedLimit{.bytesPerSecond = bitsPerSecond / 8};
}

void DaemonManager::setSelectionError(std::optional<QString> text) {
    selections_->setSelectionError(std::move(text));
}

void DaemonManager::setSelectionsNeedingReauthorization(const QStringList& paths) {
    // The set removes duplicates and loses the order of the list: "/b", "/a", "/b" becomes two
    // paths in no particular order.
    updateSelectionsNeedingReauthorization(QSet<QString>(paths.begin(), paths.end()));
}

QCoro::Task<void> DaemonManager::pushTransferSettings() {
    QPointer<DaemonManager> self(this);
    // Each value is read just before its send: the user may change one while
    // an earlier send waits. (A step runs only while the manager, and so its
    // settings slice, lives.)
    const SettingsState& settings = *settings_;
    // The steps are functions and not finished commands, so a limit changed during the first send
    // is still picked up by its own step. The array lives in the coroutine's frame and stays valid
    // across the waits.
    const std::array<std::function<EngineCommand()>, 4> steps{
        [&settings] { return maxConcurrentUploadsCommand(settings.maxConcurrentUploads()); },
        [&settings] { return uploadSpeedLimitCommand(settings.uploadSpeedLimitBps()); },
        [&settings] { return downloadSpeedLimitCommand(settings.downloadSpeedLimitBps()); },
        [&settings] {
            return EngineCommand(command::SetBackupAutomationArmed{.armed = settings.backupAutomationArmed()});
        },
    };
    for (const auto& step : steps) {
        // The manager may have been destroyed during the previous wait. This has to be checked
        // before step() runs, since the step reads the settings slice.
        if (!self) {
            co_return;
        }
        EngineCommand command = step();
        // The try block is inside the loop, so a setting that could not be sent does not keep the
        // remaining ones from being tried.
        try {
            co_await send(command);
        } catch (const DaemonClientError&) {
        }
    }
}

// The bundle holds plain pointers and owns nothing, so it must not be used after the manager is
// gone.
ClientParts DaemonManager::parts() {
    ClientParts parts;
    parts.account = account_;
    parts.selections = selections_;
    parts.activity = activity_;
    parts.storage = storage_;
    parts.histories = histories_;
    parts.photos = photos_;
    parts.settings = settings_;
    parts.service = service_;
    // The same object is handed out under six interfaces, so a screen sees the commands of its
    // family and not the whole manager.
    parts.accountCommands = this;
    parts.selectionCommands = this;
    parts.runCommands = this;
    parts.restoreCommands = this;
    parts.settingsCommands = this;
    parts.photosCommands = this;
    parts.loginItem = loginItem_;
    // workers_ is a reference, so this is the address of the caller's pool and not of anything the
    // manager owns.
    parts.workers = &workers_;
    parts.logger = &log_;
    parts.preferencesFile = preferencesFile();
    return parts;
}

}  // namespace quillborn::app
