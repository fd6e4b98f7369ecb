/*
 * Fills in an account's default policy and web addresses, hands out and checks tokens, and deletes
 * content files on behalf of the route handlers. Tokens go out in plain text while the store
 * receives only their SHA-256 digests, so a check hashes the presented token the same way and
 * looks that digest up. baseUrl has to be set before tokens are issued or default web addresses
 * are built, because both are put together from it at the moment of the call.
 */
#include "emulator/server_state.h"

#include "emulator/wire_format.h"

namespace quillborn::emulator {

namespace {

// The document every new account starts with: nothing excluded beyond the
// hidden items, a generous size limit, and three retention choices.
nlohmann::json defaultPolicy() {
    // The empty lists are spelled json::array() so that they come out as []. Numbers and flags are
    // written as strings; MaxFileSize is 100 * 2^30.
    return {
        {"Blacklist",
         {{"Files", {{"File", nlohmann::json::array()}}},
          {"Dirs", {{"Dir", nlohmann::json::array()}}},
          {"AbsolutePaths", nlohmann::json::array({{{"@type", "pc"}, {"AbsolutePath", {"C:\\Windows"}}}})},
          {"MaxFileSize", "107374182400"},
          {"Hidden", "1"},
          {"System", "1"}}},
        {"DefaultBackupSet", nlohmann::json::array({{{"@type", "mac"}, {"BackupSetItem", {"$HOME/Documents"}}}})},
        {"AutomaticDelete",
         {{"IsEnabledDefaultValue", "1"},
          {"UserCanChange", "1"},
          {"AvailibleSettings", {{"Days", {"30", "60", "90"}}}}}},
        {"MaxUploadSpeed", "0"},
        {"MaxDownloadSpeed", "0"},
    };
}

}  // namespace

// The store reads options.dataDir, not opts, which has been moved from by then. This relies on
// options being declared before store.
ServerState::ServerState(Options opts) : options(std::move(opts)), store(std::make_unique<Store>(options.dataDir)) {}

std::string ServerState::policyFor(const AccountRow& account) const {
    return account.policy.empty() ? defaultPolicy().dump() : account.policy;
}

std::string ServerState::webUrlsFor(const AccountRow& account) const {
    if (!account.webUrls.empty())
        return account.webUrls;
    // Built anew on each call and not saved, so the addresses follow baseUrl; a stored text is
    // returned whole, without merging.
    const std::string web = baseUrl + "/web";
    return nlohmann::json{
        {"filesUrl", web + "/files"},
        {"backupUrl", web + "/backup"},
        {"commonUrl", web},
        {"accountUrl", web + "/account"},
        {"settingsUrl", web + "/settings"},
        {"backupManagementUrl", web + "/backup/manage"},
        {"syncManagementUrl", web + "/sync/manage"},
        {"supportUrl", web + "/support"},
        {"wopiUrl", web + "/wopi"},
        {"partnerUrl", web + "/partner"},
        {"retailerUrl", web + "/retailer"},
    }
        .dump();
}

EmulatorServer::Account ServerState::issueTokens(const AccountRow& account) {
    EmulatorServer::Account out;
    out.sub = account.sub;
    out.username = account.username;
    out.apiUrl = baseUrl + kApiBase;
    out.accessToken = "at_" + wire::randomHex(24);
    out.refreshToken = "rt_" + wire::randomHex(24);
    // Expiry is in milliseconds: the default lifetime of 3600 seconds gives now + 3600000. A
    // changed lifetime affects only tokens issued afterwards.
    store->addAccessToken(wire::sha256Hex(out.accessToken), account.sub,
                          wire::nowMs() + accessTokenLifetimeSeconds.load() * 1000);
    store->addRefreshToken(wire::sha256Hex(out.refreshToken), account.sub);
    return out;
}

std::optional<std::string> ServerState::authenticate(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    static const std::string prefix = "Bearer ";
    // The scheme is matched case-sensitively, and a header holding the prefix with nothing after
    // it is refused.
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return store->accessTokenAccount(wire::sha256Hex(header.substr(prefix.size())), wire::nowMs());
}

void ServerState::deleteBlobs(const std::vector<std::string>& blobs) const {
    for (const auto& blob : blobs) {
        // An empty name would resolve to the blobs folder itself, and database contents have no
        // file to remove.
        if (blob.empty() || Store::isDatabaseContent(blob))
            continue;
        // With an error code instead of an exception, a file that is missing or cannot be removed
        // does not stop the rest.
        std::error_code ignored;
        std::filesystem::remove(store->blobPath(blob), ignored);
    }
}

}  // namespace quillborn::emulator
