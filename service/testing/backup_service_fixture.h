#pragma once

// The real service with its real backup handler, signed in and registered
// against the emulator, driven over its socket: the base of the backup
// orchestration tests.

#include "service/backup_handler.h"
#include "service/testing/service_test_bed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace quillborn::testing {

class BackupServiceFixture : public ::testing::Test {
protected:
    explicit BackupServiceFixture(ServiceTestBedOptions options = realBackup());
    static ServiceTestBedOptions realBackup();

    // Signs in (a stored session), subscribes, registers this computer and
    // waits until the handler knows the client. The network monitor is
    // stopped, so that only the backup side sleeps on the clock.
    void startRegistered();
    // A restart of the service, after which the application registers again
    // (the same client); earlier events are forgotten.
    void restartRegistered();
    void registerComputer();
    BackupHandler& handler();

    // A folder outside the home folder, created on first use.
    QString folder(const QString& name);
    void write(const QString& path, const QByteArray& content);
    // `size` patterned bytes, different for each seed.
    static QByteArray content(qint64 size, char seed);

    EngineResponse addSelection(const QString& path, std::optional<QByteArray> bookmark = std::nullopt);
    // startBackup, expected to be accepted.
    void startBackup();
    // A selection holding one file of `size` bytes, uploaded at 1 MiB/s of
    // the test's clock, so that the run stays in its upload until the test
    // moves the clock. Returns once the first chunk is being sent.
    void startSlowUpload(qint64 size);
    // Runs the event loop until no run task is left.
    bool waitForRunEnd();
    // The last backup state event, if any (a copy).
    std::optional<BackupRunStateDTO> lastState() const;
    // Runs the event loop until the last backup state event is of `kind`.
    bool awaitState(BackupRunStateDTO::Kind kind);
    // Starts a backup and waits for its end: the final state.
    BackupRunStateDTO runBackup();

    std::vector<std::string> serverNames();
    QList<DeferredDeletion> deferredDeletions();

    ServiceTestBed bed;
    QString clientId;
    std::string folderId;
};

}  // namespace quillborn::testing
