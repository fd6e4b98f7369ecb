/*
 * Stands up a complete restore environment for a test: files are seeded into the emulator, a
 * coordinator or engine runs against it, and the outcome is read back from disk, the resume rows
 * and the emulator's request log. The coordinators and engines made here share one resume
 * database, clock and worker pool. The factories dereference downloadAPI when called, so a test
 * that swaps it does so before asking for an engine.
 */
#include "restore/testing/restore_test_bed.h"

#include "core/testing/async_test.h"
#include "core/testing/event_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <random>

namespace quillborn::testing {

QByteArray randomBytes(qint64 size, unsigned seed) {
    std::mt19937 rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // Each byte keeps the low 8 bits of one draw, so with the same seed a shorter result is a
    // prefix of a longer one.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(rng());
    return bytes;
}

DownloadError downloadFailure(QCoro::Task<RestoreResult> task) {
    try {
        runAsync(std::move(task));
    } catch (const DownloadError& error) {
        return error;
    }
    // Reached only when the task succeeded, since other exception types pass through to the test.
    // ADD_FAILURE does not leave the function, so some error still has to be returned.
    ADD_FAILURE() << "no DownloadError";
    return DownloadError::unexpectedStatus(0);
}

RestoreTestBed::RestoreTestBed() {
    session = std::make_shared<std::optional<QuillbornSession>>(
        QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                         QString::fromStdString(emu.accessToken()), std::nullopt});
    // The lambda shares the session's pointer and reads through it on each call, so a test that
    // changes *session changes what later calls see.
    transport = AuthorizedTransport::create([s = session] { return *s; });
    downloadAPI = std::make_unique<DownloadAPI>(transport, DownloadAPI::makeTransferSession(sessionClock));
    filesAPI =
        std::make_shared<FilesAPI>(APIClient::create(transport, APIClient::makeDefaultSession(sessionClock), clock));
    resumeDB = std::make_shared<ResumeDB>(dir.filePath(QStringLiteral("resume.sqlite")), clock);
    stateDB =
        std::make_shared<StateDB>(dir.filePath(QStringLiteral("state.sqlite")),
                                  StateDBOptions{.clock = clock, .homeFolder = [home = dir.path()] { return home; }});
    root = emu.createBackupClient(clientId, "Testdator");
}

RestoreTestBed::~RestoreTestBed() = default;

QString RestoreTestBed::putFile(const std::string& name, const QByteArray& content, const std::string& parent,
                                const std::string& modified) {
    return QString::fromStdString(
        emu.server().putFile(emu.sub(), parent.empty() ? root : parent, name, content.toStdString(), modified));
}

std::string RestoreTestBed::folder(const std::string& name, const std::string& parent) {
    return emu.createFolder(parent.empty() ? root : parent, name);
}

QString RestoreTestBed::dest(const QString& relative) const {
    const QString base = dir.filePath(QStringLiteral("dest"));
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

std::shared_ptr<RestoreCoordinator> RestoreTestBed::coordinator(RestoreCoordinatorOptions options) {
    return RestoreCoordinator::create(*downloadAPI, resumeDB, clock, workers, std::move(options));
}

std::shared_ptr<RestoreEngine> RestoreTestBed::engine(bool withStateDB, RestoreCoordinatorOptions options) {
    // Copies options, because the engine's call below moves from them.
    auto callerCoordinator = RestoreCoordinator::create(*downloadAPI, resumeDB, clock, workers, options);
    return RestoreEngine::create(filesAPI, callerCoordinator, *downloadAPI, resumeDB, withStateDB ? stateDB : nullptr,
                                 clock, workers, std::move(options));
}

void RestoreTestBed::driveUntil(const std::function<bool()>& ready) {
    QElapsedTimer watchdog;
    watchdog.start();
    EventPump events;
    // The watchdog measures real time: the fake clock jumps from sleeper to sleeper and says
    // nothing about a hang.
    while (!ready() && watchdog.elapsed() < std::chrono::milliseconds(kHangWatchdog).count()) {
        events.pump();
        if (clock.sleeperCount() > 0)
            clock.advanceToNextSleeper();
    }
    if (!ready()) {
        ADD_FAILURE() << "the restore hung";
        throw AsyncTestTimeout();
    }
}

std::optional<ResumableDownload> RestoreTestBed::row(const QString& localPath) {
    return runAsync(resumeDB->loadDownload(localPath));
}

QByteArray RestoreTestBed::contentOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList RestoreTestBed::treeOf(const QString& folder) {
    QStringList found;
    // Hidden entries are listed too, so a leftover dot file shows up. Linked folders are not
    // descended into.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // For folder "/t/dest" the entry "/t/dest/a/b" loses 7 + 1 characters and becomes "a/b",
        // so folder must come without a trailing slash. isDir() follows links, hence the second
        // test, which keeps the "/" for real folders.
        found.append(it.filePath().mid(folder.size() + 1)
                     + (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? QStringLiteral("/") : QString()));
    }
    found.sort();
    return found;
}

std::vector<emulator::ReceivedRequest> RestoreTestBed::downloads(const std::string& method) const {
    return emu.requests(method, "/download/files/*");
}

}  // namespace quillborn::testing
