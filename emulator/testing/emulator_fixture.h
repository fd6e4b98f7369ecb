#pragma once

// A running emulator for other modules' tests: a private data folder, a free
// loopback port and one signed-up account. Use it as a member of a gtest
// fixture or on its own:
//
//   quillborn::emulator::EmulatorFixture emu;            // plain http
//   emu.apiUrl();  emu.accessToken();                    // what a session needs
//   emu.server().queueStatuses("GET", "/backup/policy", {503, 200});
//   auto seen = emu.requests("GET", "/backup/policy");
//
// With tls = true the server speaks https with a CA written to caCertificatePath().

#include "emulator/emulator_server.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillborn::emulator {

class EmulatorFixture {
public:
    explicit EmulatorFixture(bool tls = false, const std::string& username = "tester@quillborn.test");
    ~EmulatorFixture();  // stops the server and removes the data folder
    EmulatorFixture(const EmulatorFixture&) = delete;
    EmulatorFixture& operator=(const EmulatorFixture&) = delete;

    EmulatorServer& server() { return *server_; }
    const EmulatorServer::Account& account() const { return account_; }

    std::string baseUrl() const { return server_->baseUrl(); }
    std::string apiUrl() const { return account_.apiUrl; }
    std::string sub() const { return account_.sub; }
    std::string accessToken() const { return account_.accessToken; }
    std::string refreshToken() const { return account_.refreshToken; }
    std::filesystem::path caCertificatePath() const { return server_->caCertificatePath(); }
    std::filesystem::path dataDir() const { return dataDir_; }

    void queueFault(Fault fault) { server_->queueFault(std::move(fault)); }
    void queueStatuses(const std::string& method, const std::string& path, const std::vector<int>& statuses) {
        server_->queueStatuses(method, path, statuses);
    }
    std::vector<ReceivedRequest> requests() const { return server_->receivedRequests(); }
    std::vector<ReceivedRequest> requests(const std::string& method, const std::string& path) const {
        return server_->receivedRequests(method, path);
    }
    // The log once the server has answered every request it took, for a
    // client that died with requests in flight: the server finishes those
    // after the client is gone. Gives up after `patience`.
    std::vector<ReceivedRequest> answeredRequests(std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
    // Requests of `method` whose path contains `part`, in the order received.
    std::vector<ReceivedRequest> requestsContaining(const std::string& method, const std::string& part) const;
    void clearRequests() { server_->clearReceivedRequests(); }
    std::size_t requestCount() const { return server_->receivedRequestCount(); }

    // Server-side set-up straight into the emulator's store (not through HTTP,
    // so none of it appears in the request log).
    // A backup client with its root folder; returns the folder id.
    std::string createBackupClient(const std::string& clientId, const std::string& name);
    std::string createFolder(const std::string& parentId, const std::string& name);
    // A whole file in one multipart upload; returns the new file's id.
    std::string uploadFile(const std::string& parentId, const std::string& name, const std::string& content,
                           const std::string& modified = "2024-01-01T00:00:00.000Z");

    // Stops and starts the server on the same data folder and port (state survives).
    void restart();

private:
    std::filesystem::path dataDir_;
    bool tls_;
    std::unique_ptr<EmulatorServer> server_;
    EmulatorServer::Account account_;
};

}  // namespace quillborn::emulator
