/*
 * Wires a real engine to real databases and to the emulator or a remote account, then offers
 * helpers to change the local tree, run backups and read back what was recorded. The constructor
 * works in dependency order: databases, API clients, the client's root folder, the indexer, the
 * selection and last the engine, which takes all of them as collaborators. Coroutines are driven
 * by run(), which also serves the constructor and destructor. The engine and its coordinators use
 * the bed's own clock and thread pools, so the destructor stops the work before these go.
 */
#include "engine/testing/engine_test_bed.h"

#include "persistence/path_translator.h"
#include "persistence/sql_values.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillborn::testing {

EngineTestBed::EngineTestBed() : EngineTestBed(Options{}) {}

EngineTestBed::EngineTestBed(Options givenOptions)
    : options(std::move(givenOptions)), api(true), fileSystem(std::make_shared<PosixFileSystem>()) {
    // A given data folder is not owned by the bed, so a later bed can open the same databases;
    // dataDir is removed with the bed.
    const QDir data(options.dataFolder.isEmpty() ? dataDir.path() : options.dataFolder);
    StateDBOptions stateOptions{.clock = clock, .homeFolder = [] { return QStringLiteral("/home/nobody"); }};
    db = std::make_shared<StateDB>(data.filePath(QStringLiteral("state.sqlite")), stateOptions);
    resumeDB = std::make_shared<ResumeDB>(data.filePath(QStringLiteral("resume.sqlite")), clock);
    QString ca = QString::fromStdString(api.emu.caCertificatePath().string());
    if (options.remote) {
        const Remote& remote = *options.remote;
        *api.session = QuillbornSession{remote.sub, remote.apiUrl, remote.accessToken, std::nullopt};
        // The session, the CA and the client are replaced before uploadAPI and files are made
        // below, because those are built from them.
        ca = remote.caFile;
        HttpSessionOptions sessionOptions = APIClient::defaultSessionOptions();
        sessionOptions.extraCaCertificatesFile = ca;
        api.client = APIClient::create(api.transport, std::make_shared<HttpSession>(sessionOptions, api.sessionClock),
                                       api.clock);
    }
    uploadAPI = std::make_shared<UploadAPI>(api.transport, UploadAPI::makeTransferSession(api.sessionClock, ca), clock,
                                            workers);
    files = std::make_shared<FilesAPI>(api.client);
    // A remote account brings the id of a folder that exists already; on the bed's own emulator
    // the client and its folder are created here.
    if (options.remote) {
        folderId = options.remote->folderId.toStdString();
    } else {
        folderId = api.emu.createBackupClient(clientId, "Mac");
    }
    const QString folder = QString::fromStdString(folderId);
    indexer = std::make_shared<Indexer>(files, db, QString::fromUtf8(clientId), folder, QStringLiteral("Mac"),
                                        WalkEnvironment::system(clock, workers, hashing));
    indexer->setPathTranslator(std::make_shared<PathTranslator>(db, QString::fromUtf8(clientId)));

    QDir().mkpath(root());
    // Added only when the client has none, so a bed opened on an earlier bed's state database
    // keeps the selection found there, even if its own root differs.
    if (run(db->selections(QString::fromUtf8(clientId))).isEmpty()) {
        run(db->addSelection(root(), QString::fromUtf8(clientId), std::nullopt, clock.now()));
    }

    BackupEngine::Collaborators collaborators;
    collaborators.filesAPI = files;
    collaborators.stateDB = db;
    collaborators.indexer = indexer;
    collaborators.uploadCoordinator =
        std::make_shared<UploadCoordinator>(*uploadAPI, resumeDB, clock, fileSystem, workers, availability);
    collaborators.uploadAPI = uploadAPI;
    // Captures the bed itself and looks at onCoordinatorMade on each call, so a test can set the
    // hook after construction. The shared uploadCoordinator above does not pass through it.
    collaborators.makeCoordinator = [this] {
        auto coordinator =
            std::make_shared<UploadCoordinator>(*uploadAPI, resumeDB, clock, fileSystem, workers, availability);
        if (onCoordinatorMade) {
            onCoordinatorMade(*coordinator);
        }
        return coordinator;
    };
    collaborators.clock = &clock;
    collaborators.fileSystem = fileSystem;
    collaborators.workers = &workers;
    collaborators.hashing = &hashing;
    engine = BackupEngine::create(collaborators, QString::fromUtf8(clientId), folder);
}

EngineTestBed::~EngineTestBed() {
    // Uploads still running hold the engine; stop them before the databases go.
    if (engine) {
        run(engine->cancel());
    }
    // Waiting here, in the body, lets the pool tasks end while the bed's members still exist.
    workers.waitForDone();
    hashing.waitForDone();
}

QString EngineTestBed::root() const {
    return options.root.isEmpty() ? treeDir.filePath(QStringLiteral("Docs")) : options.root;
}

QString EngineTestBed::localPath(const QString& relative) const {
    return root() + QLatin1Char('/') + relative;
}

void EngineTestBed::write(const QString& relative, const QByteArray& content) {
    const QString path = localPath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed assertion leaves only this helper: the test is marked as failed but goes on without
    // the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void EngineTestBed::makeFolder(const QString& relative) {
    QDir().mkpath(localPath(relative));
}

// Results are dropped, so removing a path that does not exist passes silently.
void EngineTestBed::remove(const QString& relative) {
    const QString path = localPath(relative);
    if (QFileInfo(path).isDir()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
}

// Any exception type is caught. If the run returns instead, the test is marked as failed and the
// result is null, which a caller must not rethrow.
std::exception_ptr EngineTestBed::failedBackup() {
    try {
        backup();
    } catch (...) {
        return std::current_exception();
    }
    ADD_FAILURE() << "the run returned a summary";
    return nullptr;
}

std::vector<std::string> EngineTestBed::serverNames() {
    std::vector<std::string> names;
    for (const auto& item : api.emu.server().listTree(folderId)) {
        names.push_back(item.name);
    }
    return names;
}

// Only uploadFile events are read. The map holds one status per path: if a path has several rows,
// the last one read stays, and the query sets no order.
std::map<QString, QString> EngineTestBed::uploadStatusByPath() {
    std::map<QString, QString> statuses;
    run(db->dbPool().read([&statuses](db::Connection& connection) {
        connection.forEachRow("SELECT localPath, status FROM events WHERE kind = 'uploadFile'",
                              [&statuses](auto& row) { statuses[db::textAt(row, 0)] = db::textAt(row, 1); });
    }));
    return statuses;
}

EventCounts EngineTestBed::eventCounts() {
    return run(db->eventCounts(QString::fromUtf8(clientId)));
}

}  // namespace quillborn::testing
