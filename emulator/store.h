#pragma once

// The emulator's persistent state: one SQLite file for metadata and a folder
// of content files ("blobs"). Every member takes the store's one lock, so the
// server's pool threads may call it freely. Token secrets are kept only as
// SHA-256 digests.

#include "emulator/statement_cache.h"

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillborn::emulator {

// A refusal that maps to one HTTP status.
class StoreFailure : public std::runtime_error {
public:
    StoreFailure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

struct AccountRow {
    std::string sub, username;
    std::int64_t quota = 0, used = 0;
    std::string policy, webUrls;
    std::string announcedApiUrl;  // empty: the server's default
};

struct ClientRow {
    std::string id, name, folderId;
};

struct ItemRow {
    std::string id, sub, parentId, name;
    bool isFolder = false;
    std::int64_t size = 0, created = 0, modified = 0, accessed = 0, attributes = 0;
    std::string blob, etag;  // files only
};

struct UploadRow {
    std::string id, sub, parentId, filename;
    std::int64_t size = 0, modified = 0, received = 0, expiresAt = 0;
    int conflictHandling = 0;
    std::string completedFileId;  // set once the last byte arrived
};

// A file's content on its way into the store: a file to move into blobs/
// (`moveFrom`), one written there already under the name `blob`, or the
// bytes themselves (`bytes`), kept in the database.
struct ContentFile {
    std::filesystem::path moveFrom;
    std::string blob;
    const std::string* bytes = nullptr;
};

// One row of a tree walk; the texts point into the database row and are valid
// only during the callback.
struct ItemView {
    std::string_view id, parentId, name;
    bool isFolder = false;
    std::int64_t size = 0, created = 0, modified = 0, accessed = 0, attributes = 0;
};

enum class RefreshState { unknown, active, rotated, revoked };

class Store {
public:
    explicit Store(const std::filesystem::path& dataDir);

    std::filesystem::path blobPath(const std::string& blob) const;
    // A small file's content lives in the database rather than in blobs/:
    // one more row of the write that stores the file instead of a file made,
    // written and later unlinked.
    static bool isDatabaseContent(const std::string& blob) { return !blob.empty() && blob.front() == '@'; }
    std::optional<std::string> databaseContent(const std::string& blob);
    std::filesystem::path uploadPartPath(const std::string& uploadId) const;
    std::filesystem::path newTemporaryPath() const;

    // Accounts.
    AccountRow createAccount(const std::string& username, const std::string& defaultPolicy,
                             const std::string& defaultWebUrls);
    std::optional<AccountRow> account(const std::string& sub);
    std::optional<AccountRow> accountByUsername(const std::string& username);
    std::vector<AccountRow> accounts();
    void setPolicy(const std::string& sub, const std::string& json);
    void setWebUrls(const std::string& sub, const std::string& json);
    void setQuota(const std::string& sub, std::int64_t quota);
    void setAnnouncedApiUrl(const std::string& sub, const std::string& url);
    void setHideFolderIdReplies(const std::string& sub, int replies);
    bool takeHideFolderIdReply(const std::string& sub);  // true: this reply leaves "folderId" out

    // Tokens (by digest).
    void addAccessToken(const std::string& digest, const std::string& sub, std::int64_t expiresAtMs);
    std::optional<std::string> accessTokenAccount(const std::string& digest, std::int64_t nowMs);
    void expireAccessTokens(const std::string& sub, std::int64_t nowMs);
    void addRefreshToken(const std::string& digest, const std::string& sub);
    RefreshState refreshToken(const std::string& digest, std::string& sub);
    // Marks the old token rotated and stores the new one, only if the old one is still active.
    bool rotateRefreshToken(const std::string& oldDigest, const std::string& newDigest);
    void revokeRefreshTokens(const std::string& sub);

    // Backup clients.
    std::vector<ClientRow> clients(const std::string& sub);
    std::optional<ClientRow> client(const std::string& sub, const std::string& id);
    ClientRow createClient(const std::string& sub, const std::string& id, const std::string& name);
    // Removes the client and its folder tree; returns the content files to delete
    // (contents kept in the database go with the tree).
    std::vector<std::string> deleteClient(const std::string& sub, const std::string& id);

    // Folder tree.
    std::optional<ItemRow> item(const std::string& id);
    std::vector<ItemRow> tree(const std::string& folderId);  // the folder first, then all below it
    // The same walk without copies, for listings of very large trees; false
    // when the folder is unknown or belongs to another account.
    bool visitTree(const std::string& sub, const std::string& folderId,
                   const std::function<void(const ItemView&)>& visit);
    ItemRow createFolder(const std::string& sub, const std::string& parentId, const std::string& name,
                         std::int64_t created, std::int64_t modified, std::int64_t accessed, std::int64_t attributes);
    ItemRow moveItem(const std::string& sub, const std::string& id, const std::string& parentId,
                     const std::string& name);
    // Removes the item (a folder with everything below it); returns the content files to delete.
    std::vector<std::string> deleteItem(const std::string& sub, const std::string& id);
    // Stores the content file at `source` as a file; replaces a same-name file when
    // conflictHandling is 1. `replacedBlob` receives the content file to delete.
    ItemRow commitFile(const std::string& sub, const std::string& parentId, const std::string& name, std::int64_t size,
                       std::int64_t modified, int conflictHandling, const std::filesystem::path& source,
                       std::string& replacedBlob);
    // Checks that a file of this name and size could be stored (404, 409, 507 otherwise).
    void checkFileTarget(const std::string& sub, const std::string& parentId, const std::string& name,
                         std::int64_t size, int conflictHandling);
    void changeEtag(const std::string& fileId);

    // Upload sessions.
    UploadRow createUpload(const std::string& sub, const std::string& parentId, const std::string& filename,
                           std::int64_t size, std::int64_t modified, int conflictHandling, std::int64_t expiresAt);
    std::optional<UploadRow> upload(const std::string& id);
    void setUploadReceived(const std::string& id, std::int64_t received);
    // The session's last bytes are in: records them, stores `content` as the
    // session's file (as commitFile) and marks the session completed, in one
    // write. When the file is refused (StoreFailure) the received bytes are
    // still recorded and `content` stays where it is.
    ItemRow completeUpload(const UploadRow& session, const ContentFile& content, std::string& replacedBlob);
    void deleteUpload(const std::string& id);
    void expireUpload(const std::string& id);
    void expireUploads(const std::string& sub);
    std::vector<std::string> uploads(const std::string& sub);

private:
    void createSchema();
    void requireFolder(const std::string& sub, const std::string& folderId);
    bool nameTaken(const std::string& parentId, const std::string& name, std::string* existingId,
                   bool* existingIsFolder, std::int64_t* existingSize, std::string* existingBlob);
    std::vector<ItemRow> treeLocked(const std::string& folderId);
    // commitFile's work, under the lock, inside the caller's transaction.
    ItemRow commitFileLocked(const std::string& sub, const std::string& parentId, const std::string& name,
                             std::int64_t size, std::int64_t modified, int conflictHandling, const ContentFile& content,
                             std::string& replacedBlob);
    std::vector<std::string> deleteTreeLocked(const std::string& sub, const ItemRow& root);
    void setUploadStateLocked(const std::string& id, std::int64_t received, const std::string& completedFile);

    struct KnownAccessToken {
        std::string sub;
        std::int64_t expiresAt = 0;
    };

    std::filesystem::path dataDir_;
    std::mutex mutex_;  // guards db_, sql_ and every file move into blobs/
    SQLite::Database db_;
    StatementCache sql_{db_};  // destroyed before db_
    // Access tokens already looked up, by digest: every request checks one,
    // and a check here takes neither the store's lock nor a statement.
    // Filled and emptied only while mutex_ is held too (lock mutex_ first),
    // so it never holds a row older than the table's.
    std::mutex tokensMutex_;  // guards knownTokens_
    std::unordered_map<std::string, KnownAccessToken> knownTokens_;
};

// Names a folder or file may carry on the server.
bool isValidItemName(const std::string& name);

}  // namespace quillborn::emulator
