#pragma once

// What the screens may ask of the service, by concern. Each is a small
// interface that DaemonManager implements, so a screen's constructor names
// the commands it uses next to the state slices it reads, and a test gives
// it a fake instead of the whole manager. The commands never throw: failures
// are logged and worded for the user in the slices (see daemon_manager.h).
// Main thread only.

#include "contract/photos_records.h"
#include "contract/response_records.h"
#include "contract/setting_modes.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn::app {

// What ping learned of the service.
enum class PingOutcome {
    responded,   // the service answered, whatever it said
    xpcRefused,  // the transport failed for a reason other than a time-out
    failed,      // a time-out, a failure answer, or an encoding problem
};

// Sign-in, this computer's registration, the account's pages and storage.
class AccountCommands {
public:
    virtual QCoro::Task<PingOutcome> ping() = 0;
    virtual QCoro::Task<void> signInViaDaemon() = 0;
    virtual QCoro::Task<void> startRegistrationViaDaemon() = 0;
    virtual QCoro::Task<bool> unregisterClientViaDaemon() = 0;
    virtual QCoro::Task<void> signOutViaDaemon() = 0;
    virtual QCoro::Task<void> refreshAuthState() = 0;
    virtual QCoro::Task<void> refreshWebUrls() = 0;
    virtual QCoro::Task<void> getOtherAccountsLocalState() = 0;
    virtual QCoro::Task<void> clearOtherAccountsLocalState() = 0;
    // Opens an account page; only absolute http(s) addresses with a host.
    virtual bool openWebPortal(const QString& url) = 0;
    virtual QCoro::Task<void> requestStorageRefresh() = 0;

protected:
    ~AccountCommands() = default;
};

// The folders backed up.
class SelectionCommands {
public:
    virtual QCoro::Task<void> addSelection(QString localPath, std::optional<QByteArray> bookmarkData) = 0;
    virtual QCoro::Task<void> pauseSelection(QString localPath) = 0;
    // True when the service answered.
    virtual QCoro::Task<bool> removeSelection(QString localPath) = 0;
    virtual QCoro::Task<void> resumeSelection(QString localPath) = 0;
    virtual QCoro::Task<std::optional<SelectionServerStatsDTO>> selectionServerStats(QString localPath) = 0;
    virtual QCoro::Task<void> refreshSelections() = 0;
    virtual QCoro::Task<void> listInactiveSelections() = 0;
    // None when the user dismissed the alert.
    virtual void setSelectionError(std::optional<QString> text) = 0;
    // Kept sorted; an empty list clears it until the service's next report.
    virtual void setSelectionsNeedingReauthorization(const QStringList& paths) = 0;

protected:
    ~SelectionCommands() = default;
};

// Backup runs. A start returns the user-facing reason when the service
// refused it, else none.
class RunCommands {
public:
    virtual QCoro::Task<std::optional<QString>> startBackup() = 0;
    virtual QCoro::Task<void> pauseBackup(qint64 durationSeconds) = 0;
    virtual QCoro::Task<void> resumeBackup() = 0;
    virtual QCoro::Task<void> cancelBackup() = 0;
    virtual QCoro::Task<void> refreshBackupPolicyInfo() = 0;

protected:
    ~RunCommands() = default;
};

// File restores and what they choose from.
class RestoreCommands {
public:
    virtual QCoro::Task<std::optional<QString>> startRestore(QString sourceClientId, QString sourceFolderId,
                                                             QString destinationRoot,
                                                             std::optional<QStringList> selectedItemIds) = 0;
    virtual QCoro::Task<void> cancelRestore() = 0;
    virtual QCoro::Task<void> pauseRestore(qint64 durationSeconds) = 0;
    virtual QCoro::Task<void> resumeRestore() = 0;
    virtual QCoro::Task<void> listBackupClients() = 0;
    // Flat, in the service's order; empty on any failure.
    virtual QCoro::Task<QList<ServerFileItemDTO>> fetchBackupFileTree(QString sourceFolderId) = 0;

protected:
    ~RestoreCommands() = default;
};

// The settings the application keeps and pushes to the service, and the
// guide's flags.
class SettingsCommands {
public:
    virtual void setOnboardingFoldersConfirmed(bool value) = 0;
    virtual void setOnboardingConfigureSkipped(bool value) = 0;
    virtual void setOnboardingCompleteSeen(bool value) = 0;
    virtual void setOnboardingDismissedThisSession(bool value) = 0;
    virtual void setBackupAutomationArmed(bool value) = 0;
    virtual void setScheduleMode(ScheduleMode mode) = 0;
    virtual void setScheduleHour(qint64 hour) = 0;
    virtual void setScheduleWeekday(qint64 weekday) = 0;
    virtual void setMaxConcurrentUploads(qint64 count) = 0;
    virtual void setUploadSpeedLimitBps(qint64 bitsPerSecond) = 0;
    virtual void setDownloadSpeedLimitBps(qint64 bitsPerSecond) = 0;
    // Sent to the service only when it changes and did not come from it.
    virtual void setKeepDeletedFilesDays(qint64 days) = 0;
    virtual void pushSchedule() = 0;
    // The four transfer settings one after another; failures are dropped.
    virtual QCoro::Task<void> pushTransferSettings() = 0;

protected:
    ~SettingsCommands() = default;
};

// The photo library's backup and restore. Starts as RunCommands'.
class PhotosCommands {
public:
    virtual QCoro::Task<std::optional<QString>> startPhotosBackup() = 0;
    virtual QCoro::Task<void> cancelPhotosBackup() = 0;
    virtual QCoro::Task<std::optional<QString>> startPhotosRestore(QString destinationRoot) = 0;
    virtual QCoro::Task<void> cancelPhotosRestore() = 0;
    virtual QCoro::Task<void> getPhotosRestorePreview() = 0;
    virtual QCoro::Task<void> getPhotosStatus() = 0;
    virtual QCoro::Task<void> getPhotosSettings() = 0;
    // Shown at once; put back when the service could not be told, unless
    // something newer was shown meanwhile.
    virtual QCoro::Task<void> setPhotosSettings(PhotosSettingsDTO settings) = 0;

protected:
    ~PhotosCommands() = default;
};

}  // namespace quillborn::app
