/*
 * Both classes write to a journal that the test shares with them, so one list shows the order of
 * calls across backup and restore. Methods without an answer go through note(), which adds the
 * "backup: " or "restore: " prefix; commands go through reply(), which also returns the line as a
 * Failure. The setters for callbacks store what the host passes in public fields, from which a
 * test can fire them as the real handler would. Other public fields are values that a test sets to
 * steer what the getters return. A QCoro::Task starts running when called, so a line is in the
 * journal even before the task is awaited.
 */
#pragma once

// Recording stand-ins for the backup and restore handlers, so the host's
// routing and wiring can be checked before the real handlers exist. Every
// call appends a line to the shared journal.

#include "service/backup_handling.h"
#include "service/restore_handling.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace quillborn::testing {

class FakeBackupHandler final : public BackupHandling {
public:
    // The journal must not be null, since note() dereferences it unchecked. Shared ownership lets
    // the test read it after the handler has gone.
    explicit FakeBackupHandler(std::shared_ptr<QStringList> journal) : journal_(std::move(journal)) {}

    // The comma runs the store first and the note second, so callbacks are in place once the line
    // shows up.
    void setCallbacks(Callbacks c) override { callbacks = std::move(c), note("setCallbacks"); }
    QCoro::Task<void> loadPersistedUserSettings() override {
        note("loadPersistedUserSettings");
        co_return;
    }
    // The flag is written as a number: "backup: handleNetworkChange 1" when connected, 0 when not.
    void handleNetworkChange(bool connected) override { note(QStringLiteral("handleNetworkChange %1").arg(connected)); }
    void tearDown() override { note("tearDown"); }
    void cacheRegistrationInfo(QString id, std::optional<QString> folderId, QString name) override {
        // A missing folder is written as "-", as in "cacheRegistrationInfo c1 - Laptop". Passing
        // the three strings in one arg() call keeps a % mark inside a name from being replaced.
        note(QStringLiteral("cacheRegistrationInfo %1 %2 %3").arg(id, folderId.value_or("-"), name));
    }
    QCoro::Task<void> runDeferredCatchup() override {
        note("runDeferredCatchup");
        co_return;
    }
    QCoro::Task<void> wipeLocalStateForUnregisteredClient(QString id) override {
        // The journal says "wipe c1", not the method's name, so tests must look for the short
        // form.
        note("wipe " + id);
        co_return;
    }
    QCoro::Task<void> checkpointForUpdate() override {
        note("checkpointForUpdate");
        co_return;
    }
    // Returns the field that the test set and leaves no line. setKeepDeletedDays() only records
    // its call and does not change this value.
    std::optional<qint64> cachedKeepDeletedDays() const override { return keepDeletedDays; }
    // Empty unless the test supplies a task, which stands for a Photos pass in progress. The
    // getter is not journaled.
    std::optional<SharedTask<void>> currentPhotosTask() const override { return photosTask; }
    std::optional<SharedTask<void>> currentPhotosRestoreTask() const override { return photosRestoreTask; }

    QCoro::Task<EngineResponse> listSelections() override { co_return reply("listSelections"); }
    QCoro::Task<EngineResponse> addSelection(QString path, std::optional<QByteArray> bookmark) override {
        // The bookmark's bytes are shown as UTF-8 and a missing one as "-", so tests should pass
        // readable text as the bookmark.
        co_return reply(QStringLiteral("addSelection %1 %2").arg(path, QString::fromUtf8(bookmark.value_or("-"))));
    }
    QCoro::Task<EngineResponse> removeSelection(QString path) override { co_return reply("removeSelection " + path); }
    QCoro::Task<EngineResponse> pauseSelection(QString path) override { co_return reply("pauseSelection " + path); }
    QCoro::Task<EngineResponse> resumeSelection(QString path) override { co_return reply("resumeSelection " + path); }
    QCoro::Task<EngineResponse> listInactiveSelections() override { co_return reply("listInactiveSelections"); }
    QCoro::Task<EngineResponse> selectionServerStats(QString path) override {
        co_return reply("selectionServerStats " + path);
    }
    QCoro::Task<EngineResponse> startManualBackup() override { co_return reply("startManualBackup"); }
    QCoro::Task<EngineResponse> cancelBackup() override { co_return reply("cancelBackup"); }
    QCoro::Task<EngineResponse> pauseBackup(qint64 seconds) override {
        co_return reply(QStringLiteral("pauseBackup %1").arg(seconds));
    }
    QCoro::Task<EngineResponse> resumeBackup() override { co_return reply("resumeBackup"); }
    void setBackupAutomationArmed(bool armed) override {
        note(QStringLiteral("setBackupAutomationArmed %1").arg(armed));
    }
    QCoro::Task<EngineResponse> startManualPhotosBackup() override { co_return reply("startManualPhotosBackup"); }
    QCoro::Task<EngineResponse> startPhotosRestore(QString root) override {
        co_return reply("startPhotosRestore " + root);
    }
    QCoro::Task<EngineResponse> getPhotosSettings() override { co_return reply("getPhotosSettings"); }
    QCoro::Task<void> storePhotosSettings(PhotosSettingsDTO settings) override {
        // Only icloudMode is recorded, so differences in the other settings do not show in the
        // journal.
        note("storePhotosSettings " + settings.icloudMode);
        // The line is written before the throw, so a failed store still leaves its trace. Being
        // thrown inside a coroutine, the exception reaches the caller when the task is awaited,
        // not at the call.
        if (storeFailure) {
            throw std::runtime_error(storeFailure->toStdString());
        }
        co_return;
    }
    QCoro::Task<EngineResponse> getPhotosStatus() override { co_return reply("getPhotosStatus"); }
    QCoro::Task<EngineResponse> getPhotosRestorePreview() override { co_return reply("getPhotosRestorePreview"); }
    QCoro::Task<EngineResponse> otherAccountsLocalState() override { co_return reply("otherAccountsLocalState"); }
    QCoro::Task<EngineResponse> clearOtherAccountsLocalState() override {
        co_return reply("clearOtherAccountsLocalState");
    }
    void setSchedule(QString mode, qint64 hour, qint64 weekday) override {
        // The order is mode, hour, weekday: "weekly", 3 and 2 give "setSchedule weekly 3 2".
        // Values are not checked here, so the journal shows just what the host let through.
        note(QStringLiteral("setSchedule %1 %2 %3").arg(mode).arg(hour).arg(weekday));
    }
    void setKeepDeletedDays(qint64 days) override { note(QStringLiteral("setKeepDeletedDays %1").arg(days)); }
    void setMaxConcurrentUploads(qint64 count) override {
        note(QStringLiteral("setMaxConcurrentUploads %1").arg(count));
    }
    void setUploadSpeedLimit(qint64 rate) override { note(QStringLiteral("setUploadSpeedLimit %1").arg(rate)); }

    // Empty until the host calls setCallbacks(), so a test should fire them only after the wiring.
    Callbacks callbacks;
    std::optional<qint64> keepDeletedDays;
    std::optional<SharedTask<void>> photosTask;
    std::optional<SharedTask<void>> photosRestoreTask;
    // When set, storePhotosSettings() throws a runtime_error with this text, on each call until it
    // is reset.
    std::optional<QString> storeFailure;

private:
    void note(const QString& line) { journal_->append(QStringLiteral("backup: ") + line); }
    // The journal gets the prefix but the answer does not: cancelBackup() logs "backup:
    // cancelBackup" and answers with "cancelBackup".
    EngineResponse reply(const QString& line) {
        note(line);
        return EngineResponse::failure(line);  // echoes the call so the test sees what arrived
    }
    std::shared_ptr<QStringList> journal_;
};

class FakeRestoreHandler final : public RestoreHandling {
public:
    explicit FakeRestoreHandler(std::shared_ptr<QStringList> journal) : journal_(std::move(journal)) {}

    void setStateChangedHandler(std::function<void(const RestoreRunStateDTO&)> handler) override {
        // Kept so that a test can send a restore state into the host by calling stateChanged.
        // Before the wiring it is empty, and calling it would throw std::bad_function_call.
        stateChanged = std::move(handler);
        note("setStateChangedHandler");
    }
    void setDeferredCatchupHandler(std::function<void()> handler) override {
        deferredCatchup = std::move(handler);
        note("setDeferredCatchupHandler");
    }
    void onAuthStateChanged(const AuthStateDTO& state) override {
        // The kind is written as its enum number, so expected lines change if the enumerators are
        // reordered.
        note(QStringLiteral("onAuthStateChanged %1").arg(int(state.kind)));
    }
    // Answers from the public flag, false until a test sets it, and leaves no line in the journal.
    bool hasEngine() const override { return engine; }
    QCoro::Task<EngineResponse> startRestore(command::StartRestore request) override {
        // Only the destination is recorded; the rest of the request is dropped.
        co_return reply("startRestore " + request.destinationRoot);
    }
    QCoro::Task<EngineResponse> cancelRestore() override { co_return reply("cancelRestore"); }
    QCoro::Task<EngineResponse> pauseRestore(qint64 seconds) override {
        co_return reply(QStringLiteral("pauseRestore %1").arg(seconds));
    }
    QCoro::Task<EngineResponse> resumeRestore() override { co_return reply("resumeRestore"); }
    void setDownloadSpeedLimit(qint64 rate) override { note(QStringLiteral("setDownloadSpeedLimit %1").arg(rate)); }
    void setMaxConcurrentDownloads(qint64 count) override {
        note(QStringLiteral("setMaxConcurrentDownloads %1").arg(count));
    }

    std::function<void(const RestoreRunStateDTO&)> stateChanged;
    std::function<void()> deferredCatchup;
    bool engine = false;

private:
    void note(const QString& line) { journal_->append(QStringLiteral("restore: ") + line); }
    EngineResponse reply(const QString& line) {
        note(line);
        return EngineResponse::failure(line);
    }
    std::shared_ptr<QStringList> journal_;
};

}  // namespace quillborn::testing
