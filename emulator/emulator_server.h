#pragma once

// The storage web-service emulator: our own implementation of the service's
// identity, REST, upload and download endpoints, plus a control API under
// "/_emulator/" for tests. It keeps its state in a data folder (SQLite for
// metadata, plain files for contents), so a restart keeps accounts, tokens,
// clients, the folder tree, file contents and upload sessions.
//
// Threading: the server answers on its own pool threads; every public member
// may be called from any thread while it runs. See emulator/README.md for the
// wire behaviour.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillborn::emulator {

struct Options {
    std::filesystem::path dataDir;
    std::uint16_t port = 0;  // 0: a free port
    bool tls = false;
    // When not empty, the token endpoint demands this client id / secret.
    std::string requiredClientId;
    std::string requiredClientSecret;
};

// One injected fault. A request takes the first queued fault whose method and
// path match; the fault then counts down `times` and is dropped at zero.
// Written in one line with designated initializers (in declaration order):
//   emu.queueFault({.method = "GET", .path = "/backup/policy", .delay = 1000ms});
struct Fault {
    std::string method;  // "GET", "PUT", ...; empty matches any method
    // Exact path, or a prefix when it ends in '*'. It is matched against the
    // request path and against the path below the API base ("/api/v4.3"), so
    // "/files/*" and "/api/v4.3/files/*" both work.
    std::string path;
    int status = 0;    // answer with this status instead of serving (0: serve normally)
    std::string body;  // body of the status answer
    // Content type of that body; empty: JSON when it starts with '{' or '[', else text.
    // The body is sent as it stands (never compressed), with its length.
    std::string contentType;
    std::map<std::string, std::string> headers;  // added to the answer (e.g. Retry-After, Location)
    std::chrono::milliseconds delay{0};          // wait before answering
    // Serve normally but close the connection after this many body bytes.
    std::optional<std::int64_t> dropAfterBodyBytes;
    bool changeEtag = false;      // serve normally but as if the file had been rewritten (new ETag)
    bool omitValidators = false;  // serve a download without ETag and Last-Modified
    int times = 1;
};

struct ReceivedRequest {
    std::string method;
    std::string path;                                 // as received, before percent-decoding
    std::string query;                                // raw query text without '?'
    std::multimap<std::string, std::string> headers;  // names as sent
    std::int64_t bodySize = 0;
    std::chrono::system_clock::time_point time;
    int status = 0;  // status the emulator answered (0 when the connection was dropped before)
    // When the handler had answered (before a streamed body went out); equal to
    // `time` until then. Intervals [time, answered] show requests served at once.
    std::chrono::system_clock::time_point answered;
    // The client's port: requests on one kept-alive connection share it.
    int clientPort = 0;

    std::string header(const std::string& name) const;  // case-insensitive; empty when absent
    bool hasHeader(const std::string& name) const;
};

class EmulatorServer {
public:
    explicit EmulatorServer(Options options);
    ~EmulatorServer();  // stops
    EmulatorServer(const EmulatorServer&) = delete;
    EmulatorServer& operator=(const EmulatorServer&) = delete;

    // Binds 127.0.0.1 (a free port when 0) and serves on background threads;
    // returns when listening. Throws std::runtime_error when it cannot.
    void start();
    void stop();
    bool isRunning() const;

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT": the identity base.
    std::string baseUrl() const;
    // The REST base every account gets (userinfo's "web_url_api" resolves to it).
    std::string apiUrl() const;                       // baseUrl() + "/api/v4.3"
    std::filesystem::path caCertificatePath() const;  // PEM of the test CA (tls only)

    struct Account {
        std::string sub, accessToken, refreshToken, apiUrl, username;
    };
    // A new account with a fresh token pair (the access token has the current lifetime).
    Account createAccount(const std::string& username);
    // A fresh token pair for an existing account, as a sign-in would give.
    Account issueTokens(const std::string& sub);

    // Faults and the request log.
    void queueFault(Fault fault);
    void queueStatuses(const std::string& method, const std::string& path, const std::vector<int>& statuses);
    void clearFaults();
    std::vector<ReceivedRequest> receivedRequests() const;
    // Requests whose method matches (empty: any) and whose path matches like a fault's.
    std::vector<ReceivedRequest> receivedRequests(const std::string& method, const std::string& path) const;
    void clearReceivedRequests();
    // How many requests arrived since the last clear, including those the
    // log no longer holds.
    std::size_t receivedRequestCount() const;

    // Account settings. Documents are JSON texts; they are served as given.
    void setPolicy(const std::string& sub, const std::string& policyJson);
    void setWebUrls(const std::string& sub, const std::string& webUrlsJson);
    void setQuota(const std::string& sub, std::int64_t totalBytes);
    // What userinfo announces as "web_url_api" (default: baseUrl() + "/api").
    void setAnnouncedApiUrl(const std::string& sub, const std::string& webUrlApi);
    // Which account the authorize page signs in (default: the newest account).
    void setAuthorizeAccount(const std::string& sub);

    // Tokens.
    void setAccessTokenLifetime(std::chrono::seconds lifetime);  // for tokens issued from now on
    void expireAccessTokens(const std::string& sub);
    void revokeRefreshTokens(const std::string& sub);

    // Backup clients: the next `replies` replies carrying client records of
    // this account leave out "folderId" (as before the server provisioned it).
    void hideFolderIdForReplies(const std::string& sub, int replies);

    // Uploads and files.
    void expireUploadSession(const std::string& uploadId);
    void expireUploadSessions(const std::string& sub);
    void changeEtag(const std::string& fileId);  // as if the file had been rewritten with the same bytes
    // When on, opening a resumable session answers with the absolute upload URL
    // (apiUrl() + "/upload/resumable?uploadid=...") instead of the bare id.
    void setUploadIdsAsUrls(bool absolute);

    // Set-up straight into the store (not through HTTP, not in the request log).
    // A backup client with its root folder; returns the folder id.
    std::string createBackupClient(const std::string& sub, const std::string& clientId, const std::string& name);
    std::string createFolder(const std::string& sub, const std::string& parentId, const std::string& name);
    // Stores a whole file (replacing one of the same name); returns its id.
    std::string putFile(const std::string& sub, const std::string& parentId, const std::string& name,
                        const std::string& content, const std::string& modified = "2024-01-01T00:00:00.000Z");

    // Inspection of server state for tests.
    struct Item {
        std::string id, parentId, name;
        bool isFolder = false;
        std::int64_t size = 0;
        std::string modified;  // as served in listings
    };
    std::vector<Item> listTree(const std::string& folderId) const;  // root first, then everything below
    std::optional<std::string> fileContent(const std::string& fileId) const;
    std::vector<std::string> openUploadSessions(const std::string& sub) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillborn::emulator
