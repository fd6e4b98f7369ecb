#pragma once

// An Indexer over a real StateDB (temporary folder, fake clock), a scripted
// server listing and an in-memory file tree:
//
//   fs->file("/home/anna/Docs/a.txt", 5, FakeFileSystem::at("..."));
//   listing.folder("D1", rootId, "Docs").file("F1", "D1", "a.txt", 5, "...");
//   addSelection("/home/anna/Docs");
//   IndexResult r = runPass();

#include "api/testing/fake_backup_clients.h"
#include "core/testing/log_capture.h"
#include "files/testing/fake_file_system.h"
#include "indexer/indexer.h"
#include "persistence/testing/state_db_fixture.h"

#include <memory>

namespace quillborn::testing {

class ListingBuilder {
public:
    explicit ListingBuilder(BackupFilelistResponse& response) : response_(response) {}
    ListingBuilder& folder(const QString& id, const QString& parentId, const QString& name,
                           std::optional<QString> modified = std::nullopt);
    ListingBuilder& file(const QString& id, const QString& parentId, const QString& name, qint64 size,
                         std::optional<QString> modified);

private:
    BackupFilelistResponse& response_;
};

class IndexPassFixture : public StateDBFixture {
protected:
    static constexpr const char* clientId = "C1";
    static constexpr const char* rootId = "ROOT";

    void SetUp() override;

    Indexer& indexer();
    ListingBuilder listing() { return ListingBuilder(provider->response); }
    // Returns the selection's server root name.
    QString addSelection(const QString& localPath);
    Indexer::IndexResult runPass();
    // A real file at `path` (folders made) with `content`, modified at `mtime`.
    static void writeRealFile(const QString& path, const QByteArray& content, const QDateTime& mtime);
    QList<BackupEvent> storedEvents();
    // The stored events of one kind, in order.
    QList<BackupEvent> storedEvents(BackupEvent::Kind kind);
    QStringList storedPaths();

    QThreadPool workers;
    QThreadPool hashing;
    std::shared_ptr<FakeFileSystem> fs = std::make_shared<FakeFileSystem>();
    std::shared_ptr<FakeMountTable> mounts = std::make_shared<FakeMountTable>();
    std::shared_ptr<FakeFilelistProvider> provider = std::make_shared<FakeFilelistProvider>();
    std::shared_ptr<Indexer> indexer_;
    log::LogCapture logs;
    int selectionCount_ = 0;
};

}  // namespace quillborn::testing
