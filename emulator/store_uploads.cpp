// Upload sessions of the store.

#include "emulator/store.h"
#include "emulator/wire_format.h"

#include <SQLiteCpp/Statement.h>

namespace quillborn::emulator {

namespace {

// Reads by position, in the order of the SELECT in upload(); the two must change together.
UploadRow readUpload(CachedStatement& q) {
    UploadRow u;
    u.id = q.getColumn(0).getString();
    u.sub = q.getColumn(1).getString();
    u.parentId = q.getColumn(2).getString();
    u.filename = q.getColumn(3).getString();
    u.size = q.getColumn(4).getInt64();
    u.modified = q.getColumn(5).getInt64();
    u.conflictHandling = q.getColumn(6).getInt();
    u.received = q.getColumn(7).getInt64();
    u.expiresAt = q.getColumn(8).getInt64();
    u.completedFileId = q.getColumn(9).getString();
    return u;
}

}  // namespace

// Records the session without checking its target. The name, folder, conflict and space are tested
// when completeUpload commits the file.
UploadRow Store::createUpload(const std::string& sub, const std::string& parentId, const std::string& filename,
                              std::int64_t size, std::int64_t modified, int conflictHandling, std::int64_t expiresAt) {
    std::lock_guard lock(mutex_);
    UploadRow u;
    u.id = wire::randomHex(16);
    u.sub = sub;
    u.parentId = parentId;
    u.filename = filename;
    u.size = size;
    u.modified = modified;
    u.conflictHandling = conflictHandling;
    u.expiresAt = expiresAt;
    CachedStatement q = sql_(
        "INSERT INTO uploads (id, sub, parent_id, filename, size, modified, conflict, "
        "received, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)");
    q.bind(1, u.id);
    q.bind(2, sub);
    q.bind(3, parentId);
    q.bind(4, filename);
    q.bind(5, size);
    q.bind(6, modified);
    q.bind(7, conflictHandling);
    q.bind(8, expiresAt);
    q.exec();
    return u;
}

std::optional<UploadRow> Store::upload(const std::string& id) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_(
        "SELECT id, sub, parent_id, filename, size, modified, conflict, received, "
        "expires_at, completed_file FROM uploads WHERE id = ?");
    q.bind(1, id);
    if (!q.executeStep())
        return std::nullopt;
    return readUpload(q);
}

// Sets the total received so far, not an increment. An unknown id is ignored, unlike in
// expireUpload.
void Store::setUploadReceived(const std::string& id, std::int64_t received) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_("UPDATE uploads SET received = ? WHERE id = ?");
    q.bind(1, received);
    q.bind(2, id);
    q.exec();
}

// Turns a session into a file, committing the item and the session's new state together. Content
// comes in any form commitFileLocked takes.
ItemRow Store::completeUpload(const UploadRow& session, const ContentFile& content, std::string& replacedBlob) {
    std::lock_guard lock(mutex_);
    CachedTransaction tx(sql_);
    std::optional<ItemRow> file;
    try {
        file = commitFileLocked(session.sub, session.parentId, session.filename, session.size, session.modified,
                                session.conflictHandling, content, replacedBlob);
    } catch (const StoreFailure&) {
        // commitFileLocked refuses before it writes, so this update is all the transaction holds.
        // The session then shows every byte received but no completed file, and uploads() still
        // lists it until it expires. Other exceptions are not caught and skip this commit.
        setUploadStateLocked(session.id, session.size, {});
        tx.commit();  // the bytes are held all the same
        throw;
    }
    setUploadStateLocked(session.id, session.size, file->id);
    tx.commit();
    return *file;
}

// Expects mutex_ held and the caller's transaction. An empty completedFile marks the session as
// still open, which is what uploads() tests.
void Store::setUploadStateLocked(const std::string& id, std::int64_t received, const std::string& completedFile) {
    CachedStatement q = sql_("UPDATE uploads SET received = ?, completed_file = ? WHERE id = ?");
    q.bind(1, received);
    q.bind(2, completedFile);
    q.bind(3, id);
    q.exec();
}

void Store::deleteUpload(const std::string& id) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_("DELETE FROM uploads WHERE id = ?");
    q.bind(1, id);
    q.exec();
}

// The row stays, so upload() still finds the session, but with an end time of 0 it is past its
// limit and uploads() leaves it out.
void Store::expireUpload(const std::string& id) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_("UPDATE uploads SET expires_at = 0 WHERE id = ?");
    q.bind(1, id);
    if (q.exec() == 0)
        throw StoreFailure(404, "unknown upload session");
}

// Completed sessions are included, and an account without sessions is no error.
void Store::expireUploads(const std::string& sub) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_("UPDATE uploads SET expires_at = 0 WHERE sub = ?");
    q.bind(1, sub);
    q.exec();
}

// Lists the ids of sessions that are neither completed nor expired. The comparison is strict: one
// whose expires_at equals the current millisecond is already left out.
std::vector<std::string> Store::uploads(const std::string& sub) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_(
        "SELECT id FROM uploads WHERE sub = ? AND completed_file = '' AND expires_at > ? "
        "ORDER BY rowid");
    q.bind(1, sub);
    q.bind(2, wire::nowMs());
    std::vector<std::string> out;
    while (q.executeStep())
        out.push_back(q.getColumn(0).getString());
    return out;
}

}  // namespace quillborn::emulator
