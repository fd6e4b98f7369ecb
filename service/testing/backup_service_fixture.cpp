/*
 * Brings the service to a registered state and drives backups through commands sent over the bed's
 * socket. Start with startRegistered(): registerComputer() fills clientId and folderId, which
 * serverNames() and deferredDeletions() read later. Progress is observed in two ways, through the
 * events the bed has collected and by looking directly into the real handler. An ASSERT in one of
 * the void helpers ends only that helper, so the calling test goes on after the recorded failure.
 */
#include "service/testing/backup_service_fixture.h"

#include "core/testing/async_test.h"

#include <QFileInfo>

namespace quillborn::testing {

BackupServiceFixture::BackupServiceFixture(ServiceTestBedOptions options) : bed(std::move(options)) {}

// handler() casts to the real BackupHandler, so tests that pass their own options need
// realBackupHandler set as well.
ServiceTestBedOptions BackupServiceFixture::realBackup() {
    ServiceTestBedOptions options;
    options.realBackupHandler = true;
    options.tls = true;
    return options;
}

// The order matters: the session is stored before the start that restores it, and the subscription
// precedes the registration, whose ready event registerComputer() waits for.
void BackupServiceFixture::startRegistered() {
    bed.storeSession(bed.emu.account());
    bed.start();
    ASSERT_TRUE(bed.subscribe());
    bed.services->networkMonitor().stop();
    registerComputer();
}

void BackupServiceFixture::restartRegistered() {
    bed.restart();
    ASSERT_TRUE(bed.subscribe());
    // Bootstrap restores the session and starts the network monitor. Registering earlier could
    // find nobody signed in, and stopping the monitor earlier could be undone by its start.
    ASSERT_TRUE(bed.spinUntil([&] { return bed.services->isBootstrapped(); }));
    bed.services->networkMonitor().stop();
    // A ready event left from before the restart would satisfy the wait in registerComputer() at
    // once.
    bed.events.clear();
    registerComputer();
}

void BackupServiceFixture::registerComputer() {
    const EngineResponse registration = bed.send(command::StartRegistration{});
    ASSERT_TRUE(registration.is<response::RegistrationState>());
    ASSERT_TRUE(bed.spinUntil([&] {
        const auto* state = lastEvent<event::RegistrationStateChanged>(bed.events);
        return state && state->value.kind == RegistrationStateDTO::Kind::ready;
    }));
    const BackupClientDTO client = *lastEvent<event::RegistrationStateChanged>(bed.events)->value.activeClient;
    clientId = client.id;
    // A client without a folder leaves folderId empty instead of failing here.
    folderId = client.folderId.value_or(QString()).toStdString();
    // Checks that the registration has reached the backup handler too, so that a run started next
    // belongs to this client.
    ASSERT_EQ(handler().resolveClientId(), clientId);
}

BackupHandler& BackupServiceFixture::handler() {
    // The pointer form of dynamic_cast gives null both for a missing handler and for one of
    // another class, so one test covers both.
    auto* handler = dynamic_cast<BackupHandler*>(bed.services->backupHandler());
    if (!handler) {
        throw std::logic_error("no real backup handler");
    }
    return *handler;
}

QString BackupServiceFixture::folder(const QString& name) {
    const QString path = bed.dir.filePath(QStringLiteral("tree/") + name);
    QDir().mkpath(path);
    return path;
}

void BackupServiceFixture::write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    // Truncate makes a second write to the same path replace the file. The data is flushed when
    // `file` closes at the end of the function.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray BackupServiceFixture::content(qint64 size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        // 7919 leaves 138 when divided by 251, so seed 'a' (97) gives 97, 235, 122 and so on. The
        // pattern repeats after 251 bytes, a prime, so neighbouring chunks of a power-of-two size
        // do not hold the same bytes.
        bytes[i] = char(seed + (i * 7919) % 251);
    }
    return bytes;
}

EngineResponse BackupServiceFixture::addSelection(const QString& path, std::optional<QByteArray> bookmark) {
    return bed.send(command::AddSelection{.localPath = path, .bookmarkData = std::move(bookmark)});
}

void BackupServiceFixture::startBackup() {
    const EngineResponse started = bed.send(command::StartBackup{});
    ASSERT_TRUE(started.is<response::Ok>()) << started.encodeJson().toStdString();
}

void BackupServiceFixture::startSlowUpload(qint64 size) {
    const QString docs = folder(QStringLiteral("Slow"));
    write(docs + QStringLiteral("/big.bin"), content(size, 'a'));
    ASSERT_TRUE(addSelection(docs).is<response::Selections>());
    // Set before the start, so that the first chunk already falls under the limit.
    ASSERT_TRUE(bed.send(command::SetUploadSpeedLimit{.bytesPerSecond = 1024 * 1024}).is<response::Ok>());
    startBackup();
    // Until the first chunk is on its way: the coordinator may still be
    // reading and hashing for a while, and a pause before the first chunk
    // would hold that one instead of the next.
    ASSERT_TRUE(bed.spinUntil([&] {
        // The engine and its coordinators appear only some time after the start was accepted, and
        // front() on an empty list is undefined.
        if (!handler().engine() || handler().engine()->activeCoordinators().empty())
            return false;
        const UploadState& state = handler().engine()->activeCoordinators().front()->state();
        return state.kind == UploadState::Kind::uploading && state.progress.bytesUploaded > 0;
    }));
}

bool BackupServiceFixture::waitForRunEnd() {
    // Gives up after 60 seconds and returns false, so callers have to check the result.
    return bed.spinUntil([&] { return !handler().hasRunTask(); }, std::chrono::seconds(60));
}

std::optional<BackupRunStateDTO> BackupServiceFixture::lastState() const {
    const auto* state = lastEvent<event::BackupStateChanged>(bed.events);
    return state ? std::optional(state->value) : std::nullopt;
}

BackupRunStateDTO BackupServiceFixture::runBackup() {
    // Marks where this run's events begin, so that the end state of an earlier run is not taken
    // for this one's.
    const qsizetype before = bed.events.size();
    startBackup();
    EXPECT_TRUE(handler().hasRunTask());
    EXPECT_TRUE(waitForRunEnd());
    // The final event left before the task ended; it may still be on its way.
    std::optional<BackupRunStateDTO> final;
    EXPECT_TRUE(bed.spinUntil([&] {
        // Searches from the newest event back to the mark. With before = 4 and still 4 events, i
        // starts at 3, the loop is skipped and the wait goes on.
        for (qsizetype i = bed.events.size() - 1; i >= before; --i) {
            if (const auto* state = bed.events[i].getIf<event::BackupStateChanged>()) {
                if (state->value.kind == BackupRunStateDTO::Kind::done
                    || state->value.kind == BackupRunStateDTO::Kind::failed
                    || state->value.kind == BackupRunStateDTO::Kind::idle) {
                    final = state->value;
                    return true;
                }
            }
        }
        return false;
    }));
    // After a timeout the caller gets a default state, with the failure already recorded by the
    // EXPECT above.
    return final.value_or(BackupRunStateDTO{});
}

bool BackupServiceFixture::awaitState(BackupRunStateDTO::Kind kind) {
    // Looks only at the newest state, so a state that is replaced between two checks goes
    // unnoticed.
    return bed.spinUntil([&] { return lastState() && lastState()->kind == kind; });
}

std::vector<std::string> BackupServiceFixture::serverNames() {
    std::vector<std::string> names;
    for (const auto& item : bed.emu.server().listTree(folderId)) {
        names.push_back(item.name);
    }
    return names;
}

QList<DeferredDeletion> BackupServiceFixture::deferredDeletions() {
    SharedDatabases* databases = bed.services->openSharedDatabases();
    // A cut-off this far ahead makes deletions still waiting for their date count as expired, so
    // they are listed without moving the clock.
    const QDateTime farFuture = QDateTime::fromString(QStringLiteral("9000-01-01T00:00:00Z"), Qt::ISODate);
    return runAsync(databases->state->expiredOrphans(clientId, farFuture));
}

}  // namespace quillborn::testing
