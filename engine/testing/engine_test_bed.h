#pragma once

// A backup engine for one client ("C1", root folder on the emulator) over a
// real state and resume database, the emulator over TLS and a local folder
// "Docs" that is the client's one selection. The fake clock moves on its own
// whenever something sleeps (ApiTestBed), so runs never wait for real time.
//
//   EngineTestBed bed;
//   bed.write("a.txt", "hello");
//   BackupSummary summary = bed.backup();
//   bed.requests("POST", "/upload/resumable");

#include "api/files_api.h"
#include "api/testing/api_test_bed.h"
#include "api/upload_api.h"
#include "engine/backup_engine.h"
#include "files/local_availability.h"
#include "indexer/indexer.h"
#include "persistence/resume_db.h"
#include "persistence/state_db.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillborn::testing {

class EngineTestBed {
public:
    static constexpr const char* clientId = "C1";

    // An account on an emulator another bed (or process) runs, over TLS with
    // the CA in `caFile`.
    struct Remote {
        QString apiUrl, sub, accessToken, folderId, caFile;
    };
    struct Options {
        // The databases' folder and the selection's folder ("Docs" below a
        // temporary folder when empty); the selection is added when the
        // state database has none.
        QString dataFolder;
        QString root;
        // Back up to this account instead of the bed's own emulator.
        std::optional<Remote> remote;
    };

    EngineTestBed();
    explicit EngineTestBed(Options options);
    ~EngineTestBed();

    // The selection's local folder.
    QString root() const;
    QString localPath(const QString& relative) const;
    void write(const QString& relative, const QByteArray& content);
    void makeFolder(const QString& relative);
    void remove(const QString& relative);

    // Drives a coroutine with the self-moving fake clock.
    template <class T>
    T run(QCoro::Task<T> task) {
        return api.run(std::move(task));
    }
    BackupSummary backup() { return run(engine->run()); }
    // The error a run ended with (fails the test when it returned).
    std::exception_ptr failedBackup();

    // Server side: the client's folder and helpers on its tree.
    std::string folderId;
    std::string serverFolder(const std::string& parentId, const std::string& name) {
        return api.emu.createFolder(parentId, name);
    }
    std::string serverFile(const std::string& parentId, const std::string& name, const std::string& content) {
        return api.emu.uploadFile(parentId, name, content);
    }
    // Names of every item of the client's tree on the server.
    std::vector<std::string> serverNames();
    std::vector<emulator::ReceivedRequest> requests(const std::string& method, const std::string& path) const {
        return api.emu.requests(method, path);
    }
    // Requests whose path contains `part`, in the order the log holds them.
    std::vector<emulator::ReceivedRequest> requestsContaining(const std::string& method,
                                                              const std::string& part) const {
        return api.emu.requestsContaining(method, part);
    }

    EventCounts eventCounts();
    // The status of every upload event, by local path.
    std::map<QString, QString> uploadStatusByPath();

    Options options;
    ApiTestBed api;
    FakeClock& clock = api.clock;
    std::shared_ptr<const FileSystem> fileSystem;
    SystemLocalAvailability availability;
    QThreadPool workers;
    QThreadPool hashing;
    QTemporaryDir dataDir;
    QTemporaryDir treeDir;
    std::shared_ptr<StateDB> db;
    std::shared_ptr<ResumeDB> resumeDB;
    std::shared_ptr<UploadAPI> uploadAPI;
    std::shared_ptr<FilesAPI> files;
    std::shared_ptr<Indexer> indexer;
    std::shared_ptr<BackupEngine> engine;
    // Called with every per-file coordinator the engine makes.
    std::function<void(UploadCoordinator&)> onCoordinatorMade;
};

}  // namespace quillborn::testing
