#pragma once

// What the emulator's route handlers share: the store, the fault book, the
// request log, token settings and the authorization codes in flight, plus
// the small router that wraps every handler with logging, faults and the
// bearer-token check.

#include "emulator/emulator_server.h"
#include "emulator/fault_book.h"
#include "emulator/store.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>

namespace quillborn::emulator {

inline constexpr const char* kApiBase = "/api/v4.3";
// JSON answers say charset=utf-8, which also keeps the HTTP library from
// compressing them (large listings go out at once, uncompressed).
inline constexpr const char* kJsonType = "application/json; charset=utf-8";

struct AuthCode {
    std::string sub, clientId, redirectUri, challenge;
    std::int64_t expiresAt = 0;
};

struct ServerState {
    explicit ServerState(Options opts);

    Options options;
    std::unique_ptr<Store> store;
    FaultBook faults;
    RequestLog log;
    std::string baseUrl;  // set once the port is bound
    std::atomic<std::int64_t> accessTokenLifetimeSeconds{3600};
    std::atomic<bool> uploadIdsAsUrls{false};

    std::mutex authMutex;  // guards authorizeSub and codes
    std::string authorizeSub;
    std::map<std::string, AuthCode> codes;

    std::mutex uploadsMutex;  // guards busyUploads
    std::set<std::string> busyUploads;

    std::string policyFor(const AccountRow& account) const;
    std::string webUrlsFor(const AccountRow& account) const;
    EmulatorServer::Account issueTokens(const AccountRow& account);
    std::optional<std::string> authenticate(const httplib::Request& req);
    void deleteBlobs(const std::vector<std::string>& blobs) const;
};

// One request being served.
struct Call {
    const httplib::Request& req;
    httplib::Response& res;
    const httplib::ContentReader* reader = nullptr;  // streamed routes only
    std::string sub;                                 // the account of the bearer token
    std::optional<std::int64_t> dropAfterBodyBytes;  // from a fault
    bool changeEtag = false;                         // from a fault
    bool omitValidators = false;                     // from a fault
    std::int64_t bodyBytes = 0;                      // request body bytes a streamed handler read

    std::string match(std::size_t index) const { return req.matches[static_cast<int>(index)].str(); }
    // Reads the streamed body once, handing each piece to `receive` (which
    // returns false to stop); false when the body did not arrive whole.
    bool readBody(const std::function<bool(const char*, std::size_t)>& receive);
    bool readMultipart(const httplib::MultipartContentHeader& header,
                       const std::function<bool(const char*, std::size_t)>& receive);
    // Reads the whole streamed body and throws it away.
    void drainBody();
};

using Handler = std::function<void(Call&)>;

class Router {
public:
    enum class Auth { none, bearer };
    enum class Body { buffered, streamed };

    // Bodies of buffered routes are read into memory; this is their limit.
    static constexpr std::int64_t kMaxBufferedBody = 16LL << 20;

    Router(httplib::Server& server, ServerState& state);
    void add(const std::string& method, const std::string& pattern, Auth auth, Body body, Handler handler);
    // Answers 404 (JSON) to everything no route took; call after every add.
    void finish();

private:
    void serve(Auth auth, const Handler& handler, const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader* reader);

    httplib::Server& server_;
    ServerState& state_;
    std::vector<std::pair<std::string, std::regex>> streamedPatterns_;  // method, path
};

void sendJson(httplib::Response& res, int status, const nlohmann::json& body);
void sendError(httplib::Response& res, int status, const std::string& message);
std::string statusText(int status);
// Parses a JSON object body or throws StoreFailure 400.
nlohmann::json parseJsonObject(const std::string& body);

void addIdentityRoutes(Router& router, ServerState& state);
void addApiRoutes(Router& router, ServerState& state);
void addUploadRoutes(Router& router, ServerState& state);
void addDownloadRoutes(Router& router, ServerState& state);
void addControlRoutes(Router& router, ServerState& state);

}  // namespace quillborn::emulator
