/*
 * Runs an emulator server for a test on a temporary data folder of its own. The constructor makes
 * the folder, starts the server on it and then signs up the account that the set-up calls act for.
 * Requests are inspected through copies of the server's log. The folder outlives each server
 * object, which is what lets a restart carry on with the same state.
 */
#include "emulator/testing/emulator_fixture.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <thread>

namespace quillborn::emulator {

namespace {

std::filesystem::path makeDataDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto dir = base / ("quillborn-emulator-" + std::to_string(random()) + std::to_string(random()));
        std::error_code ec;
        // False also when the folder already exists, so a folder left by another run is not
        // reused; a new name is tried, up to 100 times.
        if (std::filesystem::create_directory(dir, ec)) {
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
            return dir;
        }
    }
    throw std::runtime_error("cannot make a data folder for the emulator");
}

}  // namespace

EmulatorFixture::EmulatorFixture(bool tls, const std::string& username) : dataDir_(makeDataDir()), tls_(tls) {
    Options options;
    options.dataDir = dataDir_;
    options.tls = tls;
    server_ = std::make_unique<EmulatorServer>(options);
    server_->start();
    account_ = server_->createAccount(username);
}

EmulatorFixture::~EmulatorFixture() {
    // The server must be gone before its folder is, since it works on the files there. Errors from
    // the removal are dropped so that the destructor does not throw.
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dataDir_, ignored);
}

std::string EmulatorFixture::createBackupClient(const std::string& clientId, const std::string& name) {
    return server_->createBackupClient(account_.sub, clientId, name);
}

std::vector<ReceivedRequest> EmulatorFixture::answeredRequests(std::chrono::milliseconds patience) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        std::vector<ReceivedRequest> log = server_->receivedRequests();
        // Status 0 marks a request without an answer yet. An empty log counts as answered and
        // returns at once.
        const bool answered =
            std::none_of(log.begin(), log.end(), [](const ReceivedRequest& request) { return request.status == 0; });
        // After the deadline the log is returned as it is, possibly with entries still at 0.
        if (answered || std::chrono::steady_clock::now() >= deadline)
            return log;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<ReceivedRequest> EmulatorFixture::requestsContaining(const std::string& method,
                                                                 const std::string& part) const {
    std::vector<ReceivedRequest> found;
    for (const auto& request : server_->receivedRequests()) {
        if (request.method == method && request.path.find(part) != std::string::npos)
            found.push_back(request);
    }
    return found;
}

std::string EmulatorFixture::createFolder(const std::string& parentId, const std::string& name) {
    return server_->createFolder(account_.sub, parentId, name);
}

std::string EmulatorFixture::uploadFile(const std::string& parentId, const std::string& name,
                                        const std::string& content, const std::string& modified) {
    return server_->putFile(account_.sub, parentId, name, content, modified);
}

void EmulatorFixture::restart() {
    // The port is read while the old server exists, and that server is destroyed before the new
    // one claims the port. account_ is kept, not created again.
    const std::uint16_t port = server_->port();
    server_.reset();
    Options options;
    options.dataDir = dataDir_;
    options.tls = tls_;
    options.port = port;
    server_ = std::make_unique<EmulatorServer>(options);
    server_->start();
}

}  // namespace quillborn::emulator
