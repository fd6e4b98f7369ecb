/*
 * Runs the emulator's HTTP or HTTPS server on the loopback address and gives tests direct control
 * over its state. Starting builds a new server and router around one long-lived state object,
 * registers the routes, binds a port and serves requests on a background thread; stopping undoes
 * this and leaves the state in place. The remaining methods mostly pass through to the store, the
 * fault queue and the request log in that state, the same ones the routes are given, so a change
 * made here shows up in later replies.
 */
#include "emulator/emulator_server.h"

#include "emulator/server_state.h"
#include "emulator/tls_certificates.h"
#include "emulator/wire_format.h"

#include <fstream>
#include <stdexcept>
#include <thread>

namespace quillborn::emulator {

namespace {

// The HTTP library holds a worker per open connection, idle kept-alive ones
// included, and a test may run several clients with several connections
// each; a worker too few stalls a request until an idle connection times out.
constexpr std::size_t kWorkerThreads = 128;
constexpr const char* kLoopback = "127.0.0.1";

}  // namespace

// The state is declared first and so destroyed last, after the server and router that were built
// to use it. It also outlives a stop, which is why accounts, faults and log entries are still
// there if the same object is started again.
struct EmulatorServer::Impl {
    explicit Impl(Options options) : state(std::move(options)) {}

    ServerState state;
    std::unique_ptr<httplib::Server> server;
    std::unique_ptr<Router> router;
    std::thread thread;
    std::uint16_t port = 0;
    TlsFiles tls;

    // Turns an unknown account into an exception, so that a mistyped id fails at the call and not
    // in some later reply.
    AccountRow requireAccount(const std::string& sub) {
        auto account = state.store->account(sub);
        if (!account)
            throw std::invalid_argument("unknown account " + sub);
        return *account;
    }
};

// The TLS files are prepared once here, before any start, because start() needs their paths to
// create the HTTPS server.
EmulatorServer::EmulatorServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    if (impl_->state.options.tls)
        impl_->tls = ensureTlsFiles(impl_->state.options.dataDir / "tls");
}

EmulatorServer::~EmulatorServer() {
    // The thread has to be joined before it is destroyed; destroying a std::thread that is still
    // joinable ends the program.
    stop();
}

// Does nothing if a server already exists. The order matters: routes are registered and the base
// URL is set before the thread starts, so no request is handled while either is still changing.
// Throws if the server cannot be set up or the port cannot be bound.
void EmulatorServer::start() {
    if (impl_->server)
        return;
    auto& d = *impl_;
    if (d.state.options.tls) {
        d.server = std::make_unique<httplib::SSLServer>(d.tls.serverCert.c_str(), d.tls.serverKey.c_str());
    } else {
        d.server = std::make_unique<httplib::Server>();
    }
    if (!d.server->is_valid())
        throw std::runtime_error("the emulator's HTTP server could not be set up (TLS files?)");
    // The library takes ownership of the pool returned here, so the plain new needs no matching
    // delete.
    d.server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // A reply goes out as two writes (head, then body); with Nagle the body
    // waits for the peer's delayed ACK of the head, about 40 ms per request.
    d.server->set_tcp_nodelay(true);
    d.server->set_keep_alive_max_count(100000);
    d.server->set_keep_alive_timeout(30);
    d.server->set_read_timeout(60);
    d.server->set_write_timeout(60);
    // The cast comes before the shift because 1 << 40 does not fit in an int.
    d.server->set_payload_max_length(static_cast<std::size_t>(1) << 40);

    d.router = std::make_unique<Router>(*d.server, d.state);
    addIdentityRoutes(*d.router, d.state);
    addApiRoutes(*d.router, d.state);
    addUploadRoutes(*d.router, d.state);
    addDownloadRoutes(*d.router, d.state);
    addControlRoutes(*d.router, d.state);
    d.router->finish();

    // Port 0 lets the system choose a free port, and that call returns the port or a negative
    // value. Binding a fixed port returns just true or false, which is turned into the same form:
    // 8080 gives 8080 on success and -1 on failure.
    int bound = d.state.options.port == 0
                    ? d.server->bind_to_any_port(kLoopback)
                    : (d.server->bind_to_port(kLoopback, d.state.options.port) ? d.state.options.port : -1);
    // Both objects are dropped before throwing. A server left behind would make the next start()
    // return at once as if it were running.
    if (bound <= 0) {
        d.server.reset();
        d.router.reset();
        throw std::runtime_error("the emulator could not listen on " + std::string(kLoopback) + ":"
                                 + std::to_string(d.state.options.port));
    }
    d.port = static_cast<std::uint16_t>(bound);
    d.state.baseUrl =
        std::string(d.state.options.tls ? "https://" : "http://") + kLoopback + ":" + std::to_string(d.port);
    // The thread works with a plain pointer. It stays valid because stop() joins the thread before
    // it releases the server.
    httplib::Server* server = d.server.get();
    d.thread = std::thread([server] { server->listen_after_bind(); });
    // The socket already listens, so clients may connect at once; this only
    // makes isRunning() true on return.
    for (int i = 0; i < 5000 && !server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stopping the server makes the listening call return, which lets the thread end; after the join,
// the server and router can be released. The port and base URL keep their last values. Calling
// this without a server has no effect.
void EmulatorServer::stop() {
    if (!impl_->server)
        return;
    impl_->server->stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
    impl_->server.reset();
    impl_->router.reset();
}

bool EmulatorServer::isRunning() const {
    return impl_->server && impl_->server->is_running();
}

std::uint16_t EmulatorServer::port() const {
    return impl_->port;
}

std::string EmulatorServer::baseUrl() const {
    return impl_->state.baseUrl;
}

std::string EmulatorServer::apiUrl() const {
    return impl_->state.baseUrl + kApiBase;
}

std::filesystem::path EmulatorServer::caCertificatePath() const {
    return impl_->tls.caCert;
}

// The account comes back with tokens already issued, so a test can send requests with it right
// away.
EmulatorServer::Account EmulatorServer::createAccount(const std::string& username) {
    AccountRow row = impl_->state.store->createAccount(username, "", "");
    return impl_->state.issueTokens(row);
}

EmulatorServer::Account EmulatorServer::issueTokens(const std::string& sub) {
    return impl_->state.issueTokens(impl_->requireAccount(sub));
}

void EmulatorServer::queueFault(Fault fault) {
    impl_->state.faults.queue(std::move(fault));
}

// Queues one fault for each status, in the given order, so {503, 429} answers the next matching
// request with 503 and the one after it with 429.
void EmulatorServer::queueStatuses(const std::string& method, const std::string& path,
                                   const std::vector<int>& statuses) {
    for (int status : statuses) {
        Fault fault;
        fault.method = method;
        fault.path = path;
        fault.status = status;
        // Error statuses get a JSON body with the status text, for example "Service Unavailable"
        // for 503. Lower ones keep the fault's default body.
        if (status >= 400)
            fault.body = nlohmann::json{{"error", statusText(status)}, {"message", "injected fault"}}.dump();
        queueFault(std::move(fault));
    }
}

void EmulatorServer::clearFaults() {
    impl_->state.faults.clear();
}

std::vector<ReceivedRequest> EmulatorServer::receivedRequests() const {
    return impl_->state.log.all();
}

// Returns the matching entries in log order. An empty method accepts every method, and the path
// follows the matching rules of pathMatches, so a trailing asterisk works here too.
std::vector<ReceivedRequest> EmulatorServer::receivedRequests(const std::string& method,
                                                              const std::string& path) const {
    std::vector<ReceivedRequest> out;
    for (auto& r : impl_->state.log.all()) {
        if ((method.empty() || r.method == method) && pathMatches(path, r.path))
            out.push_back(std::move(r));
    }
    return out;
}

void EmulatorServer::clearReceivedRequests() {
    impl_->state.log.clear();
}

// Counts requests since the last clear, including those the log has already dropped, so it can be
// larger than the size of receivedRequests().
std::size_t EmulatorServer::receivedRequestCount() const {
    return impl_->state.log.receivedCount();
}

void EmulatorServer::setPolicy(const std::string& sub, const std::string& policyJson) {
    impl_->state.store->setPolicy(sub, policyJson);
}

void EmulatorServer::setWebUrls(const std::string& sub, const std::string& webUrlsJson) {
    impl_->state.store->setWebUrls(sub, webUrlsJson);
}

void EmulatorServer::setQuota(const std::string& sub, std::int64_t totalBytes) {
    impl_->state.store->setQuota(sub, totalBytes);
}

void EmulatorServer::setAnnouncedApiUrl(const std::string& sub, const std::string& webUrlApi) {
    impl_->state.store->setAnnouncedApiUrl(sub, webUrlApi);
}

void EmulatorServer::setAuthorizeAccount(const std::string& sub) {
    // The check comes first, so an unknown account throws and leaves the current choice as it was.
    // The lock covers the write because request handlers run on other threads.
    impl_->requireAccount(sub);
    std::lock_guard lock(impl_->state.authMutex);
    impl_->state.authorizeSub = sub;
}

void EmulatorServer::setAccessTokenLifetime(std::chrono::seconds lifetime) {
    impl_->state.accessTokenLifetimeSeconds = lifetime.count();
}

// The current time is passed in milliseconds, the unit of the store's time values here.
void EmulatorServer::expireAccessTokens(const std::string& sub) {
    impl_->state.store->expireAccessTokens(sub, wire::nowMs());
}

void EmulatorServer::revokeRefreshTokens(const std::string& sub) {
    impl_->state.store->revokeRefreshTokens(sub);
}

// The number counts replies, not seconds: with 2, the next two replies about a client lack the
// folder id and the third has it again.
void EmulatorServer::hideFolderIdForReplies(const std::string& sub, int replies) {
    impl_->state.store->setHideFolderIdReplies(sub, replies);
}

void EmulatorServer::expireUploadSession(const std::string& uploadId) {
    impl_->state.store->expireUpload(uploadId);
}

void EmulatorServer::expireUploadSessions(const std::string& sub) {
    impl_->state.store->expireUploads(sub);
}

void EmulatorServer::setUploadIdsAsUrls(bool absolute) {
    impl_->state.uploadIdsAsUrls = absolute;
}

void EmulatorServer::changeEtag(const std::string& fileId) {
    impl_->state.store->changeEtag(fileId);
}

// The result includes the folder itself along with what lies below it. Dates are given in the text
// form used for listings, not as milliseconds. No account is asked for, so any folder id can be
// looked up.
std::vector<EmulatorServer::Item> EmulatorServer::listTree(const std::string& folderId) const {
    std::vector<Item> out;
    for (const auto& row : impl_->state.store->tree(folderId))
        out.push_back({row.id, row.parentId, row.name, row.isFolder, row.size, wire::formatListingDate(row.modified)});
    return out;
}

// Content is kept in one of two places, and the blob's name decides which: in the database or in a
// file of its own. Unknown ids and folders give no value, which differs from the empty string of
// an empty file.
std::optional<std::string> EmulatorServer::fileContent(const std::string& fileId) const {
    auto item = impl_->state.store->item(fileId);
    if (!item || item->isFolder)
        return std::nullopt;
    if (Store::isDatabaseContent(item->blob))
        return impl_->state.store->databaseContent(item->blob);
    std::ifstream in(impl_->state.store->blobPath(item->blob), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> EmulatorServer::openUploadSessions(const std::string& sub) const {
    return impl_->state.store->uploads(sub);
}

std::string EmulatorServer::createBackupClient(const std::string& sub, const std::string& clientId,
                                               const std::string& name) {
    return impl_->state.store->createClient(sub, clientId, name).folderId;
}

std::string EmulatorServer::createFolder(const std::string& sub, const std::string& parentId, const std::string& name) {
    // One reading of the clock serves for all three dates, so they are exactly equal.
    const std::int64_t now = wire::nowMs();
    return impl_->state.store->createFolder(sub, parentId, name, now, now, now, 0).id;
}

// Stores a file without an HTTP request and returns its id. The date is parsed before anything is
// written, so a malformed one throws without leaving a temporary file.
std::string EmulatorServer::putFile(const std::string& sub, const std::string& parentId, const std::string& name,
                                    const std::string& content, const std::string& modified) {
    const auto modifiedMs = wire::parseIsoDate(modified);
    if (!modifiedMs)
        throw std::invalid_argument("modified is not an ISO-8601 date-time: " + modified);
    const auto temporary = impl_->state.store->newTemporaryPath();
    {
        // The inner block closes the stream, and so flushes it, before commitFile is given the
        // path. Without it, the last bytes could still be in the buffer.
        std::ofstream out(temporary, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    // Filled in by commitFile with the content that the new file displaced, if there was any. It
    // is deleted after the commit, so the old content is still there if the commit throws.
    std::string replaced;
    auto file = impl_->state.store->commitFile(sub, parentId, name, static_cast<std::int64_t>(content.size()),
                                               *modifiedMs, 1, temporary, replaced);
    impl_->state.deleteBlobs({replaced});
    return file.id;
}

}  // namespace quillborn::emulator
