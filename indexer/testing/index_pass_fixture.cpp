/*
 * Runs indexing passes against scripted inputs and reads back what they stored. SetUp puts the
 * root folder into the provider's response; a test adds entries, files and selections, then
 * runPass() waits for a pass. The stored* helpers then query the database the indexer wrote to.
 */
#include "indexer/testing/index_pass_fixture.h"

#include "persistence/sql_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillborn::testing {

// Parent ids are not checked, so a test can list a child before its parent or without one.
ListingBuilder& ListingBuilder::folder(const QString& id, const QString& parentId, const QString& name,
                                       std::optional<QString> modified) {
    BackupDir dir;
    dir.id = id;
    dir.parentId = parentId;
    dir.name = name;
    dir.modified = std::move(modified);
    response_.dirs.append(dir);
    return *this;
}

ListingBuilder& ListingBuilder::file(const QString& id, const QString& parentId, const QString& name, qint64 size,
                                     std::optional<QString> modified) {
    BackupFile file;
    file.id = id;
    file.parentId = parentId;
    file.name = name;
    file.size = size;
    file.modified = std::move(modified);
    response_.files.append(file);
    return *this;
}

void IndexPassFixture::SetUp() {
    StateDBFixture::SetUp();
    listing().folder(rootId, Indexer::zeroParentId(), "Mac");
}

// Built on first use and kept, so several passes in one test share one Indexer.
Indexer& IndexPassFixture::indexer() {
    if (!indexer_) {
        indexer_ = std::make_shared<Indexer>(provider, db, clientId, rootId, "Mac",
                                             WalkEnvironment{fs, mounts, &clock, &workers, &hashing});
    }
    return *indexer_;
}

QString IndexPassFixture::addSelection(const QString& localPath) {
    // Each selection gets its own time even if the clock stands still: the third is stamped now +
    // 3 s.
    ++selectionCount_;
    return await(db->addSelection(localPath, clientId, std::nullopt, clock.now().addSecs(selectionCount_)));
}

Indexer::IndexResult IndexPassFixture::runPass() {
    return await(indexer().runIndex(CancellationToken::none()));
}

void IndexPassFixture::writeRealFile(const QString& path, const QByteArray& content, const QDateTime& mtime) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    file.write(content);
    // Written out before the time is set, because a later write of buffered bytes would change the
    // modification time again. A failed ASSERT leaves only this helper; the calling test goes on.
    file.flush();
    ASSERT_TRUE(file.setFileTime(mtime, QFileDevice::FileModificationTime));
}

QList<BackupEvent> IndexPassFixture::storedEvents() {
    return db->dbPool().withWriter([](db::Connection& c) {
        QList<BackupEvent> events;
        c.forEachRow("SELECT * FROM events ORDER BY id", [&](auto& row) { events.append(BackupEvent::fromRow(row)); });
        return events;
    });
}

QList<BackupEvent> IndexPassFixture::storedEvents(BackupEvent::Kind kind) {
    QList<BackupEvent> ofKind;
    for (const BackupEvent& e : storedEvents()) {
        if (e.kind == kind) {
            ofKind.append(e);
        }
    }
    return ofKind;
}

QStringList IndexPassFixture::storedPaths() {
    QStringList paths;
    for (const StoredItem& item : await(db->allStoredItems(clientId))) {
        paths.append(item.serverPath);
    }
    // Sorted so that tests can compare with a fixed list; duplicates stay.
    paths.sort();
    return paths;
}

}  // namespace quillborn::testing
