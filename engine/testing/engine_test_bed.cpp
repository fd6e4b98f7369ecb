#include "engine/testing/engine_test_bed.h"

#include "persistence/path_translator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillborn::testing {

EngineTestBed::EngineTestBed() : fileSystem(std::make_shared<PosixFileSystem>()) {
    StateDBOptions options{.clock = clock, .homeFolder = [] { return QStringLiteral("/home/nobody"); }};
    db = std::make_shared<StateDB>(dataDir.filePath(QStringLiteral("state.sqlite")), options);
    resumeDB = std::make_shared<ResumeDB>(dataDir.filePath(QStringLiteral("resume.sqlite")), clock);
    const QString ca = QString::fromStdString(api.emu.caCertificatePath().string());
    uploadAPI = std::make_shared<UploadAPI>(api.transport, UploadAPI::makeTransferSession(api.sessionClock, ca), clock);
    files = std::make_shared<FilesAPI>(api.client);
    folderId = api.emu.createBackupClient(clientId, "Mac");
    const QString folder = QString::fromStdString(folderId);
    indexer = std::make_shared<Indexer>(files, db, QString::fromUtf8(clientId), folder, QStringLiteral("Mac"),
                                        WalkEnvironment::system(clock, workers, hashing));
    indexer->setPathTranslator(std::make_shared<PathTranslator>(db, QString::fromUtf8(clientId)));

    QDir().mkpath(root());
    run(db->addSelection(root(), QString::fromUtf8(clientId), std::nullopt, clock.now()));

    BackupEngine::Collaborators collaborators;
    collaborators.filesAPI = files;
    collaborators.stateDB = db;
    collaborators.indexer = indexer;
    collaborators.uploadCoordinator =
        std::make_shared<UploadCoordinator>(*uploadAPI, resumeDB, clock, fileSystem, workers, availability);
    collaborators.uploadAPI = uploadAPI;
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
    workers.waitForDone();
    hashing.waitForDone();
}

QString EngineTestBed::root() const {
    return treeDir.filePath(QStringLiteral("Docs"));
}

QString EngineTestBed::localPath(const QString& relative) const {
    return root() + QLatin1Char('/') + relative;
}

void EngineTestBed::write(const QString& relative, const QByteArray& content) {
    const QString path = localPath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void EngineTestBed::makeFolder(const QString& relative) {
    QDir().mkpath(localPath(relative));
}

void EngineTestBed::remove(const QString& relative) {
    const QString path = localPath(relative);
    if (QFileInfo(path).isDir()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
}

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

EventCounts EngineTestBed::eventCounts() {
    return run(db->eventCounts(QString::fromUtf8(clientId)));
}

}  // namespace quillborn::testing
