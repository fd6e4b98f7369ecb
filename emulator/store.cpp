/*
 * Keeps accounts and token digests in one SQLite database and works out where content files lie on
 * disk. The constructor prepares the folders, the connection settings and the tables; after that
 * each query runs under mutex_ through a cached statement, which resets itself at the end of its
 * scope. Access tokens also have a copy in memory, so a repeated check skips the database;
 * expiring an account's tokens must therefore change both. Refresh tokens are read from the table
 * each time and move between states instead of being deleted.
 */
#include "emulator/store.h"

#include "emulator/wire_format.h"

#include <SQLiteCpp/Statement.h>

namespace quillborn::emulator {

namespace {

constexpr std::int64_t kDefaultQuota = 1LL << 40;  // 1 TiB: large enough that only tests set a limit

// The statement must already stand on a row, that is, executeStep has just returned true.
AccountRow readAccount(CachedStatement& q) {
    AccountRow a;
    a.sub = q.getColumn(0).getString();
    a.username = q.getColumn(1).getString();
    a.quota = q.getColumn(2).getInt64();
    a.used = q.getColumn(3).getInt64();
    a.policy = q.getColumn(4).getString();
    a.webUrls = q.getColumn(5).getString();
    a.announcedApiUrl = q.getColumn(6).getString();
    return a;
}

// readAccount fetches these by position, 0 to 6, so a column added or moved here has to change
// there as well.
constexpr const char* kAccountColumns = "sub, username, quota, used, policy, weburls, announced_api";

}  // namespace

namespace {

// A data folder the emulator makes itself is private to its user: it holds
// file contents and token digests.
std::filesystem::path prepareDataDir(const std::filesystem::path& dataDir) {
    // create_directories returns true only when it made the folder, so the permissions of a folder
    // that already existed stay as they were.
    if (std::filesystem::create_directories(dataDir))
        std::filesystem::permissions(dataDir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    return dataDir / "emulator.sqlite";
}

}  // namespace

// prepareDataDir runs inside the initialiser of db_ because SQLite can create the database file
// but not the folder around it.
Store::Store(const std::filesystem::path& dataDir)
    : dataDir_(dataDir), db_(prepareDataDir(dataDir), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    std::filesystem::create_directories(dataDir_ / "blobs");
    std::filesystem::create_directories(dataDir_ / "uploads");
    std::filesystem::create_directories(dataDir_ / "tmp");
    db_.exec("PRAGMA journal_mode=WAL");
    // In WAL mode this setting skips the sync at each commit: a power cut may lose the latest
    // commits but does not corrupt the database.
    db_.exec("PRAGMA synchronous=NORMAL");
    // Nobody else opens the file while the server runs; without the file
    // locks taken and dropped around every statement a small request makes
    // a dozen fewer system calls.
    db_.exec("PRAGMA locking_mode=EXCLUSIVE");
    // The schema declares no foreign keys; rows are tied together by sub and id values that the
    // code itself must keep consistent.
    db_.exec("PRAGMA foreign_keys=OFF");
    // Listings of large trees read most of the table; keep it in memory.
    db_.exec("PRAGMA cache_size=-262144");
    // This value is in bytes, 1 GiB. The negative cache_size above counts KiB instead: 262144 KiB
    // is 256 MiB.
    db_.exec("PRAGMA mmap_size=1073741824");
    createSchema();
}

// Runs at every start and leaves existing tables alone. A column added to the text below would not
// appear in a data folder made earlier; that needs an ALTER TABLE.
void Store::createSchema() {
    // The index on parent_id and name is not unique, so the database by itself does not refuse two
    // items of one name in the same folder.
    db_.exec(R"(
CREATE TABLE IF NOT EXISTS accounts (
  sub TEXT PRIMARY KEY, username TEXT NOT NULL, quota INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0,
  policy TEXT NOT NULL, weburls TEXT NOT NULL, announced_api TEXT NOT NULL DEFAULT '',
  hide_folder_replies INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS access_tokens (
  digest TEXT PRIMARY KEY, sub TEXT NOT NULL, expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS access_tokens_sub ON access_tokens(sub);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  digest TEXT PRIMARY KEY, sub TEXT NOT NULL, state TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS refresh_tokens_sub ON refresh_tokens(sub);
CREATE TABLE IF NOT EXISTS clients (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, sub TEXT NOT NULL, id TEXT NOT NULL, name TEXT NOT NULL,
  folder_id TEXT NOT NULL, UNIQUE(sub, id));
CREATE TABLE IF NOT EXISTS items (
  id TEXT PRIMARY KEY, sub TEXT NOT NULL, parent_id TEXT NOT NULL, name TEXT NOT NULL,
  is_folder INTEGER NOT NULL, size INTEGER NOT NULL, created INTEGER NOT NULL, modified INTEGER NOT NULL,
  accessed INTEGER NOT NULL, attributes INTEGER NOT NULL, blob TEXT NOT NULL DEFAULT '',
  etag TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS items_parent_name ON items(parent_id, name);
-- No query looks items up by account; the index of older data folders only
-- cost every stored file a page write.
DROP INDEX IF EXISTS items_sub;
CREATE TABLE IF NOT EXISTS contents (id INTEGER PRIMARY KEY, data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS uploads (
  id TEXT PRIMARY KEY, sub TEXT NOT NULL, parent_id TEXT NOT NULL, filename TEXT NOT NULL,
  size INTEGER NOT NULL, modified INTEGER NOT NULL, conflict INTEGER NOT NULL, received INTEGER NOT NULL,
  expires_at INTEGER NOT NULL, completed_file TEXT NOT NULL DEFAULT '');
)");
}

std::filesystem::path Store::blobPath(const std::string& blob) const {
    return dataDir_ / "blobs" / blob;
}

std::optional<std::string> Store::databaseContent(const std::string& blob) {
    // The digits after the mark are the row id: "@42" reads row 42 of contents.
    const auto id = wire::parseInt64(std::string_view(blob).substr(1));
    if (!isDatabaseContent(blob) || !id)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_("SELECT data FROM contents WHERE id = ?");
    q.bind(1, *id);
    if (!q.executeStep())
        return std::nullopt;
    const SQLite::Column data = q.getColumn(0);
    // The bytes are copied because the column's pointer dies when the statement is reset on
    // return. The explicit length keeps zero bytes inside the content.
    return std::string(static_cast<const char*>(data.getBlob()), static_cast<std::size_t>(data.getBytes()));
}

// Hashing gives a file name of fixed length without path separators, whatever the id contains, and
// the same id leads back to the same file.
std::filesystem::path Store::uploadPartPath(const std::string& uploadId) const {
    return dataDir_ / "uploads" / (wire::sha256Hex(uploadId) + ".part");
}

// Only makes up a name; no file is created here.
std::filesystem::path Store::newTemporaryPath() const {
    return dataDir_ / "tmp" / (wire::uniqueHex(16) + ".tmp");
}

AccountRow Store::createAccount(const std::string& username, const std::string& defaultPolicy,
                                const std::string& defaultWebUrls) {
    std::lock_guard lock(mutex_);
    AccountRow a;
    a.sub = wire::newUuid();
    for (char& c : a.sub)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    a.username = username;
    a.quota = kDefaultQuota;
    a.policy = defaultPolicy;
    a.webUrls = defaultWebUrls;
    // The columns used and announced_api are left to their defaults, 0 and empty, which match the
    // fresh AccountRow returned. Nothing makes username unique, so a second account of the same
    // name is accepted.
    CachedStatement q = sql_(
        "INSERT INTO accounts (sub, username, quota, policy, weburls, created) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    q.bind(1, a.sub);
    q.bind(2, a.username);
    q.bind(3, a.quota);
    q.bind(4, a.policy);
    q.bind(5, a.webUrls);
    q.bind(6, wire::nowMs());
    q.exec();
    return a;
}

std::optional<AccountRow> Store::account(const std::string& sub) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_(std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE sub = ?");
    q.bind(1, sub);
    if (!q.executeStep())
        return std::nullopt;
    return readAccount(q);
}

std::optional<AccountRow> Store::accountByUsername(const std::string& username) {
    std::lock_guard lock(mutex_);
    // Of several accounts sharing a username, the one inserted last wins.
    CachedStatement q = sql_(std::string("SELECT ") + kAccountColumns
                             + " FROM accounts WHERE username = ? ORDER BY rowid DESC LIMIT 1");
    q.bind(1, username);
    if (!q.executeStep())
        return std::nullopt;
    return readAccount(q);
}

std::vector<AccountRow> Store::accounts() {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_(std::string("SELECT ") + kAccountColumns + " FROM accounts ORDER BY rowid");
    std::vector<AccountRow> out;
    while (q.executeStep())
        out.push_back(readAccount(q));
    return out;
}

namespace {

// The caller holds mutex_. The SQL must take the new value as its first parameter and the sub as
// its second. SQLite counts matched rows even if the value stays the same, so zero means that no
// such account exists.
void updateAccount(StatementCache& db, const char* sql, const std::string& sub, const auto& value) {
    CachedStatement q = db(sql);
    q.bind(1, value);
    q.bind(2, sub);
    if (q.exec() == 0)
        throw StoreFailure(404, "unknown account");
}

}  // namespace

void Store::setPolicy(const std::string& sub, const std::string& json) {
    std::lock_guard lock(mutex_);
    updateAccount(sql_, "UPDATE accounts SET policy = ? WHERE sub = ?", sub, json);
}

void Store::setWebUrls(const std::string& sub, const std::string& json) {
    std::lock_guard lock(mutex_);
    updateAccount(sql_, "UPDATE accounts SET weburls = ? WHERE sub = ?", sub, json);
}

void Store::setQuota(const std::string& sub, std::int64_t quota) {
    std::lock_guard lock(mutex_);
    updateAccount(sql_, "UPDATE accounts SET quota = ? WHERE sub = ?", sub, quota);
}

void Store::setAnnouncedApiUrl(const std::string& sub, const std::string& url) {
    std::lock_guard lock(mutex_);
    updateAccount(sql_, "UPDATE accounts SET announced_api = ? WHERE sub = ?", sub, url);
}

void Store::setHideFolderIdReplies(const std::string& sub, int replies) {
    std::lock_guard lock(mutex_);
    updateAccount(sql_, "UPDATE accounts SET hide_folder_replies = ? WHERE sub = ?", sub, replies);
}

bool Store::takeHideFolderIdReply(const std::string& sub) {
    std::lock_guard lock(mutex_);
    // Test and decrement are one statement, so the counter cannot drop below zero. After
    // setHideFolderIdReplies(sub, 2) the calls return true, true, then false; an unknown account
    // gives false too.
    CachedStatement q = sql_(
        "UPDATE accounts SET hide_folder_replies = hide_folder_replies - 1 "
        "WHERE sub = ? AND hide_folder_replies > 0");
    q.bind(1, sub);
    return q.exec() > 0;
}

// The in-memory copy is not filled here; the token's first check does that. A digest stored twice
// breaks the primary key and throws.
void Store::addAccessToken(const std::string& digest, const std::string& sub, std::int64_t expiresAtMs) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_("INSERT INTO access_tokens (digest, sub, expires_at) VALUES (?, ?, ?)");
    q.bind(1, digest);
    q.bind(2, sub);
    q.bind(3, expiresAtMs);
    q.exec();
}

std::optional<std::string> Store::accessTokenAccount(const std::string& digest, std::int64_t nowMs) {
    const auto valid = [nowMs](const KnownAccessToken& token) {
        // A token whose expiry equals nowMs already counts as expired.
        return token.expiresAt > nowMs ? std::optional<std::string>(token.sub) : std::nullopt;
    };
    {
        // This block ends before mutex_ is taken. Holding tokensMutex_ any longer would reverse
        // the lock order used below and could deadlock with expireAccessTokens.
        std::lock_guard known(tokensMutex_);
        if (const auto it = knownTokens_.find(digest); it != knownTokens_.end())
            return valid(it->second);
    }
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_("SELECT sub, expires_at FROM access_tokens WHERE digest = ?");
    q.bind(1, digest);
    // Unknown digests are not remembered, so a token added later is still found.
    if (!q.executeStep())
        return std::nullopt;
    const KnownAccessToken token{q.getColumn(0).getString(), q.getColumn(1).getInt64()};
    // mutex_ is still held, so no expiry can slip in between reading the row and remembering it.
    std::lock_guard known(tokensMutex_);
    knownTokens_[digest] = token;
    return valid(token);
}

void Store::expireAccessTokens(const std::string& sub, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    // Tokens that have already lapsed keep their earlier expiry; the others get nowMs, which is
    // enough for the strict comparison in accessTokenAccount.
    CachedStatement q = sql_("UPDATE access_tokens SET expires_at = ? WHERE sub = ? AND expires_at > ?");
    q.bind(1, nowMs);
    q.bind(2, sub);
    q.bind(3, nowMs);
    q.exec();
    std::lock_guard known(tokensMutex_);
    // Entries are dropped rather than updated; the next check reads the new expiry from the table.
    std::erase_if(knownTokens_, [&sub](const auto& entry) { return entry.second.sub == sub; });
}

void Store::addRefreshToken(const std::string& digest, const std::string& sub) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_("INSERT INTO refresh_tokens (digest, sub, state) VALUES (?, ?, 'active')");
    q.bind(1, digest);
    q.bind(2, sub);
    q.exec();
}

// For a known digest sub is filled in whatever the state, so a caller can tell whose rotated or
// revoked token came back. For an unknown one it is left untouched.
RefreshState Store::refreshToken(const std::string& digest, std::string& sub) {
    std::lock_guard lock(mutex_);
    CachedStatement q = sql_("SELECT sub, state FROM refresh_tokens WHERE digest = ?");
    q.bind(1, digest);
    if (!q.executeStep())
        return RefreshState::unknown;
    sub = q.getColumn(0).getString();
    const std::string state = q.getColumn(1).getString();
    if (state == "active")
        return RefreshState::active;
    return state == "rotated" ? RefreshState::rotated : RefreshState::revoked;
}

bool Store::rotateRefreshToken(const std::string& oldDigest, const std::string& newDigest) {
    std::lock_guard lock(mutex_);
    // Declared after the lock and before the statements, so on an early return the open SELECT is
    // reset first, then the rollback runs, and the lock is released last.
    CachedTransaction tx(sql_);
    CachedStatement find = sql_("SELECT sub FROM refresh_tokens WHERE digest = ? AND state = 'active'");
    find.bind(1, oldDigest);
    // Of two calls with the same old token, the first rotates it and the second no longer finds it
    // active and returns false.
    if (!find.executeStep())
        return false;
    const std::string sub = find.getColumn(0).getString();
    CachedStatement mark = sql_("UPDATE refresh_tokens SET state = 'rotated' WHERE digest = ?");
    mark.bind(1, oldDigest);
    mark.exec();
    CachedStatement add = sql_("INSERT INTO refresh_tokens (digest, sub, state) VALUES (?, ?, 'active')");
    add.bind(1, newDigest);
    add.bind(2, sub);
    add.exec();
    // If the insert throws, this line is not reached and the rollback makes the old token active
    // again.
    tx.commit();
    return true;
}

void Store::revokeRefreshTokens(const std::string& sub) {
    std::lock_guard lock(mutex_);
    // Rotated tokens are marked as well, so refreshToken reports them as revoked from then on. An
    // account without tokens is not an error.
    CachedStatement q = sql_("UPDATE refresh_tokens SET state = 'revoked' WHERE sub = ?");
    q.bind(1, sub);
    q.exec();
}

// The limit counts bytes, not characters: 1024 pass and 1025 do not, so a name of two-byte UTF-8
// letters may have 512 of them. "a/b" is refused, while "..." and names with a backslash are
// accepted.
bool isValidItemName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 1024)
        return false;
    for (char c : name) {
        if (c == '/' || c == '\0')
            return false;
    }
    return true;
}

}  // namespace quillborn::emulator
