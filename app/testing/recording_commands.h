/*
 * Implements the command interfaces without doing any work: a method turns its arguments into
 * text, passes them to record, and returns either nothing or a preset field. A test sets the
 * answer fields first, runs the code under test, then compares `calls` with the expected strings.
 * QCoro tasks start eagerly, so an entry appears as soon as the method is called, even if the task
 * is never awaited. Nothing here changes a state slice or checks an argument.
 */
#pragma once

// One fake of every command interface for screen tests: each call is
// recorded as "name(arg,arg)" in `calls`, in order, and answers with the
// result set here. The state slices come from a real DaemonManager (driven
// with handleEvent), so a view model under test reads real slices and
// commands nobody but the test sees.

#include "app/commands.h"

#include <QString>
#include <QStringList>

namespace quillborn::app::testing {

class RecordingCommands : public AccountCommands,
                          public SelectionCommands,
                          public RunCommands,
                          public RestoreCommands,
                          public SettingsCommands,
                          public PhotosCommands {
public:
    // One list serves all the interfaces, so the order between, say, a settings call and a backup
    // call can be checked too. It is never emptied here; a test that wants a fresh start clears
    // it.
    QStringList calls;

    // The answer fields are read when a call runs, so a change affects later calls and not tasks
    // that have already finished.
    PingOutcome pingOutcome = PingOutcome::responded;
    bool unregisterResult = true;
    bool openWebPortalResult = true;
    bool removeSelectionAnswered = true;
    // What every start command answers: none is a start.
    std::optional<QString> startRefusal;
    // Empty by default, so selectionServerStats answers nullopt until a test sets it.
    std::optional<SelectionServerStatsDTO> serverStats;
    QList<ServerFileItemDTO> fileTree;

    // --- AccountCommands
    QCoro::Task<PingOutcome> ping() override {
        record(QStringLiteral("ping"));
        co_return pingOutcome;
    }
    QCoro::Task<void> signInViaDaemon() override {
        record(QStringLiteral("signInViaDaemon"));
        co_return;
    }
    QCoro::Task<void> startRegistrationViaDaemon() override {
        record(QStringLiteral("startRegistrationViaDaemon"));
        co_return;
    }
    QCoro::Task<bool> unregisterClientViaDaemon() override {
        record(QStringLiteral("unregisterClientViaDaemon"));
        co_return unregisterResult;
    }
    QCoro::Task<void> signOutViaDaemon() override {
        record(QStringLiteral("signOutViaDaemon"));
        co_return;
    }
    QCoro::Task<void> refreshAuthState() override {
        record(QStringLiteral("refreshAuthState"));
        co_return;
    }
    QCoro::Task<void> refreshWebUrls() override {
        record(QStringLiteral("refreshWebUrls"));
        co_return;
    }
    QCoro::Task<void> getOtherAccountsLocalState() override {
        record(QStringLiteral("getOtherAccountsLocalState"));
        co_return;
    }
    QCoro::Task<void> clearOtherAccountsLocalState() override {
        record(QStringLiteral("clearOtherAccountsLocalState"));
        co_return;
    }
    // A plain function, not a coroutine: the result is there at once. The URL is only recorded,
    // and no browser is opened.
    bool openWebPortal(const QString& url) override {
        record(QStringLiteral("openWebPortal"), url);
        return openWebPortalResult;
    }
    QCoro::Task<void> requestStorageRefresh() override {
        record(QStringLiteral("requestStorageRefresh"));
        co_return;
    }

    // --- SelectionCommands
    QCoro::Task<void> addSelection(QString localPath, std::optional<QByteArray> bookmarkData) override {
        // Only the presence of a bookmark is recorded, not its bytes: addSelection(/a,bookmark) or
        // addSelection(/a,none). An optional that holds an empty byte array still counts as a
        // bookmark.
        record(QStringLiteral("addSelection"), localPath,
               bookmarkData ? QStringLiteral("bookmark") : QStringLiteral("none"));
        co_return;
    }
    QCoro::Task<void> pauseSelection(QString localPath) override {
        record(QStringLiteral("pauseSelection"), localPath);
        co_return;
    }
    QCoro::Task<bool> removeSelection(QString localPath) override {
        record(QStringLiteral("removeSelection"), localPath);
        // The call is recorded whichever answer is set, so a test can play a removal that returns
        // false and still see the attempt.
        co_return removeSelectionAnswered;
    }
    QCoro::Task<void> resumeSelection(QString localPath) override {
        record(QStringLiteral("resumeSelection"), localPath);
        co_return;
    }
    QCoro::Task<std::optional<SelectionServerStatsDTO>> selectionServerStats(QString localPath) override {
        record(QStringLiteral("selectionServerStats"), localPath);
        // The same stats go out for every path; localPath shows up in the record but does not
        // choose the answer.
        std::optional<SelectionServerStatsDTO> answer = serverStats;
        co_return answer;
    }
    QCoro::Task<void> refreshSelections() override {
        record(QStringLiteral("refreshSelections"));
        co_return;
    }
    QCoro::Task<void> listInactiveSelections() override {
        record(QStringLiteral("listInactiveSelections"));
        co_return;
    }
    void setSelectionError(std::optional<QString> text) override {
        // A cleared error is written as "none", so it gives the same entry as an error whose text
        // is literally "none".
        record(QStringLiteral("setSelectionError"), text ? *text : QStringLiteral("none"));
    }
    void setSelectionsNeedingReauthorization(const QStringList& paths) override {
        // The paths become one joined argument: /a and /b give
        // setSelectionsNeedingReauthorization(/a,/b), and an empty list gives empty parentheses. A
        // path that itself contains a comma cannot be told from two paths.
        record(QStringLiteral("setSelectionsNeedingReauthorization"), paths.join(u','));
    }

    // --- RunCommands
    QCoro::Task<std::optional<QString>> startBackup() override {
        // Recorded before the refusal is looked at, so a refused start leaves the same entry as an
        // accepted one.
        record(QStringLiteral("startBackup"));
        std::optional<QString> answer = startRefusal;  // a copy: the set answer stays for the next call
        co_return answer;
    }
    QCoro::Task<void> pauseBackup(qint64 durationSeconds) override {
        // The seconds are written in decimal exactly as passed, so 3600 gives pauseBackup(3600);
        // zero and negative values are not filtered.
        record(QStringLiteral("pauseBackup"), QString::number(durationSeconds));
        co_return;
    }
    QCoro::Task<void> resumeBackup() override {
        record(QStringLiteral("resumeBackup"));
        co_return;
    }
    QCoro::Task<void> cancelBackup() override {
        record(QStringLiteral("cancelBackup"));
        co_return;
    }
    QCoro::Task<void> refreshBackupPolicyInfo() override {
        record(QStringLiteral("refreshBackupPolicyInfo"));
        co_return;
    }

    // --- RestoreCommands
    QCoro::Task<std::optional<QString>> startRestore(QString sourceClientId, QString sourceFolderId,
                                                     QString destinationRoot,
                                                     std::optional<QStringList> selectedItemIds) override {
        // No selection and an empty selection stay distinct: nullopt gives
        // startRestore(c,f,/out,none), while an empty list gives startRestore(c,f,/out,) with
        // nothing after the last comma.
        record(QStringLiteral("startRestore"), sourceClientId, sourceFolderId, destinationRoot,
               selectedItemIds ? selectedItemIds->join(u',') : QStringLiteral("none"));
        std::optional<QString> answer = startRefusal;
        co_return answer;
    }
    QCoro::Task<void> cancelRestore() override {
        record(QStringLiteral("cancelRestore"));
        co_return;
    }
    QCoro::Task<void> pauseRestore(qint64 durationSeconds) override {
        record(QStringLiteral("pauseRestore"), QString::number(durationSeconds));
        co_return;
    }
    QCoro::Task<void> resumeRestore() override {
        record(QStringLiteral("resumeRestore"));
        co_return;
    }
    QCoro::Task<void> listBackupClients() override {
        record(QStringLiteral("listBackupClients"));
        co_return;
    }
    QCoro::Task<QList<ServerFileItemDTO>> fetchBackupFileTree(QString sourceFolderId) override {
        record(QStringLiteral("fetchBackupFileTree"), sourceFolderId);
        // Every folder id gets the same tree; a test that needs different trees must change
        // fileTree between calls.
        QList<ServerFileItemDTO> answer = fileTree;
        co_return answer;
    }

    // --- SettingsCommands
    void setOnboardingFoldersConfirmed(bool value) override {
        // Booleans are spelled out as true or false here and in the setters below, so expected
        // strings must use the words and not 1 or 0.
        record(QStringLiteral("setOnboardingFoldersConfirmed"),
               value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    void setOnboardingConfigureSkipped(bool value) override {
        record(QStringLiteral("setOnboardingConfigureSkipped"),
               value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    void setOnboardingCompleteSeen(bool value) override {
        record(QStringLiteral("setOnboardingCompleteSeen"), value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    void setOnboardingDismissedThisSession(bool value) override {
        record(QStringLiteral("setOnboardingDismissedThisSession"),
               value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    void setBackupAutomationArmed(bool value) override {
        record(QStringLiteral("setBackupAutomationArmed"), value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    void setScheduleMode(ScheduleMode mode) override {
        // The mode is recorded as its underlying number, so expected strings depend on the
        // enumerator values and change if those are renumbered.
        record(QStringLiteral("setScheduleMode"), QString::number(static_cast<int>(mode)));
    }
    // No range is enforced: an hour of 25 is recorded as setScheduleHour(25), so a test can see
    // exactly what the caller sent.
    void setScheduleHour(qint64 hour) override { record(QStringLiteral("setScheduleHour"), QString::number(hour)); }
    void setScheduleWeekday(qint64 weekday) override {
        record(QStringLiteral("setScheduleWeekday"), QString::number(weekday));
    }
    void setMaxConcurrentUploads(qint64 count) override {
        record(QStringLiteral("setMaxConcurrentUploads"), QString::number(count));
    }
    void setUploadSpeedLimitBps(qint64 bitsPerSecond) override {
        // The number is kept in the unit the caller passed, with no conversion, so a wrong factor
        // in the caller shows up in the entry.
        record(QStringLiteral("setUploadSpeedLimitBps"), QString::number(bitsPerSecond));
    }
    void setDownloadSpeedLimitBps(qint64 bitsPerSecond) override {
        record(QStringLiteral("setDownloadSpeedLimitBps"), QString::number(bitsPerSecond));
    }
    void setKeepDeletedFilesDays(qint64 days) override {
        record(QStringLiteral("setKeepDeletedFilesDays"), QString::number(days));
    }
    // The setters above do not call this, so an entry here means that the code under test asked
    // for the push itself.
    void pushSchedule() override { record(QStringLiteral("pushSchedule")); }
    QCoro::Task<void> pushTransferSettings() override {
        record(QStringLiteral("pushTransferSettings"));
        co_return;
    }

    // --- PhotosCommands
    QCoro::Task<std::optional<QString>> startPhotosBackup() override {
        record(QStringLiteral("startPhotosBackup"));
        // The photo starts share startRefusal with startBackup and startRestore, so setting it
        // refuses all four kinds of start at once.
        std::optional<QString> answer = startRefusal;
        co_return answer;
    }
    QCoro::Task<void> cancelPhotosBackup() override {
        record(QStringLiteral("cancelPhotosBackup"));
        co_return;
    }
    QCoro::Task<std::optional<QString>> startPhotosRestore(QString destinationRoot) override {
        record(QStringLiteral("startPhotosRestore"), destinationRoot);
        std::optional<QString> answer = startRefusal;
        co_return answer;
    }
    QCoro::Task<void> cancelPhotosRestore() override {
        record(QStringLiteral("cancelPhotosRestore"));
        co_return;
    }
    QCoro::Task<void> getPhotosRestorePreview() override {
        record(QStringLiteral("getPhotosRestorePreview"));
        co_return;
    }
    QCoro::Task<void> getPhotosStatus() override {
        record(QStringLiteral("getPhotosStatus"));
        co_return;
    }
    QCoro::Task<void> getPhotosSettings() override {
        record(QStringLiteral("getPhotosSettings"));
        co_return;
    }
    QCoro::Task<void> setPhotosSettings([[maybe_unused]] PhotosSettingsDTO settings) override {
        // The entry is always setPhotosSettings(settings), whatever the values are. It proves that
        // the call happened and how often, but not what was sent.
        record(QStringLiteral("setPhotosSettings"), QStringLiteral("settings"));
        co_return;
    }

private:
    // Takes any number of arguments, each of which must convert to QString, so callers turn
    // numbers, flags and optionals into text first.
    template <class... Args>
    void record(const QString& name, const Args&... args) {
        // Without arguments the list is empty and the entry is ping(). Two arguments, /a and none,
        // join to addSelection(/a,none). A single empty string also yields empty parentheses.
        QStringList parts{args...};
        calls.append(name + u'(' + parts.join(u',') + u')');
    }
};

}  // namespace quillborn::app::testing
