#pragma once

// The emulator with one backup client, resume and state databases in a
// temporary folder, and restore objects wired to them on a fake clock.

#include "api/authorized_transport.h"
#include "api/download_api.h"
#include "api/download_error.h"
#include "api/files_api.h"
#include "core/testing/fake_clock.h"
#include "emulator/testing/emulator_fixture.h"
#include "persistence/resume_db.h"
#include "persistence/state_db.h"
#include "restore/restore_coordinator.h"
#include "restore/restore_engine.h"

#include <qcoro/qcorotask.h>

#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillborn::testing {

// `size` bytes of a pseudo-random sequence fixed by `seed`.
QByteArray randomBytes(qint64 size, unsigned seed);

// The DownloadError a restore fails with; a test failure when it does not fail so.
DownloadError downloadFailure(QCoro::Task<RestoreResult> task);

class RestoreTestBed {
public:
    RestoreTestBed();
    ~RestoreTestBed();

    static constexpr const char* clientId = "CLIENT-1";

    // A file stored straight into the emulator under `parent` (the client's
    // root folder when empty); returns its id.
    QString putFile(const std::string& name, const QByteArray& content, const std::string& parent = {},
                    const std::string& modified = "2024-03-04T05:06:07.000Z");
    std::string folder(const std::string& name, const std::string& parent = {});

    // A path under the test's destination folder (not created).
    QString dest(const QString& relative = {}) const;

    std::shared_ptr<RestoreCoordinator> coordinator(RestoreCoordinatorOptions options = {});
    std::shared_ptr<RestoreEngine> engine(bool withStateDB = true, RestoreCoordinatorOptions options = {});

    // Runs the task to its end, moving the fake clock to every sleeper.
    template <class T>
    T drive(QCoro::Task<T> task);

    std::optional<ResumableDownload> row(const QString& localPath);
    static QByteArray contentOf(const QString& path);
    // The files and links below a folder, relative to it, sorted.
    static QStringList treeOf(const QString& folder);
    std::vector<emulator::ReceivedRequest> downloads(const std::string& method) const;

    emulator::EmulatorFixture emu;
    QTemporaryDir dir;
    FakeClock clock;
    // The HTTP sessions' exchange limits run on this one; no test moves it.
    FakeClock sessionClock;
    // The restores' worker threads: ended before the folder goes.
    QThreadPool workers;
    std::shared_ptr<std::optional<QuillbornSession>> session;
    std::shared_ptr<AuthorizedTransport> transport;
    std::unique_ptr<DownloadAPI> downloadAPI;
    std::shared_ptr<FilesAPI> filesAPI;
    std::shared_ptr<ResumeDB> resumeDB;
    std::shared_ptr<StateDB> stateDB;
    std::string root;  // the client's root folder id

private:
    void driveUntil(const std::function<bool()>& ready);
};

template <class T>
T RestoreTestBed::drive(QCoro::Task<T> task) {
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    auto runner = [](QCoro::Task<T> inner, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
                out->value = true;
            } else {
                out->value = co_await inner;
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    };
    QCoro::Task<void> running = runner(std::move(task), outcome);
    driveUntil([outcome] { return outcome->done; });
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

}  // namespace quillborn::testing
