// The REST endpoints under the API base: backup clients, the folder tree and
// its flat listing, the policy document, web links and account figures.

#include "emulator/server_state.h"
#include "emulator/wire_format.h"

namespace quillborn::emulator {

namespace {

// An absent key, a null and any other type all end in a 400 that names the key. An empty string
// passes, so a caller that needs text with content must check for that itself.
std::string requireString(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        throw StoreFailure(400, std::string("\"") + key + "\" must be a string");
    return it->get<std::string>();
}

// Absent and null both mean "not given" and yield the fallback. A value that is given must parse:
// a number or a malformed date is a 400, never a quiet fallback.
std::int64_t optionalDate(const nlohmann::json& body, const char* key, std::int64_t fallback) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw StoreFailure(400, std::string("\"") + key + "\" must be a date text");
    auto ms = wire::parseIsoDate(it->get<std::string>());
    if (!ms)
        throw StoreFailure(400, std::string("\"") + key + "\" is not an ISO-8601 date-time");
    return *ms;
}

// A hidden folderId is left out of the object altogether, not sent as null. The caller asks the
// store for the flag and passes it in, so one answer can cover a whole list of clients.
nlohmann::json clientJson(const ClientRow& client, bool hideFolderId) {
    nlohmann::json j{{"id", client.id}, {"name", client.name}};
    if (!hideFolderId)
        j["folderId"] = client.folderId;
    return j;
}

// The account is looked up again even though the bearer check has already given a sub. A missing
// row is reported as 401, an authorization failure, and not as 404.
AccountRow requireAccount(ServerState& state, const std::string& sub) {
    auto account = state.store->account(sub);
    if (!account)
        throw StoreFailure(401, "account no longer exists");
    return *account;
}

// Escapes just what JSON requires: the quote, the backslash and control characters below 0x20.
// Bytes from 0x80 up are copied unchanged, so UTF-8 names keep their encoding.
void appendString(std::string& out, std::string_view value) {
    out += '"';
    std::size_t plain = 0;  // start of the run of characters copied as they are
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Without the cast, a platform with signed char would see UTF-8 bytes as negative numbers,
        // below 0x20, and escape them one by one.
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Copies the plain run before the special character, then starts the next run behind it.
        // For a"b the quote is at i = 1: one byte is copied from 0, plain becomes 2, and the
        // append after the loop adds the b.
        out.append(value.data() + plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
    }
    // Adds what follows the last escaped character, which is the whole value when nothing needed
    // escaping.
    out.append(value.data() + plain, value.size() - plain);
    out += '"';
}

// The listing is written by hand straight from the database rows: a large
// tree (hundreds of thousands of entries) must not go through a JSON
// document or a copy of every row in memory.
bool filelistJson(Store& store, const std::string& sub, const std::string& folderId, std::string& json) {
    // Small listings are asked for often (counting the account's items to
    // size the strings cost more than building them); a large one grows its
    // strings geometrically, a few copies of its bytes in all.
    constexpr std::size_t kInitialRoom = 16 * 1024;
    // The tree is walked once, with folders and files mixed, but the reply needs two separate
    // arrays. Each kind therefore collects in its own string and the two are joined at the end.
    std::string dirs, files;
    dirs.reserve(kInitialRoom);
    files.reserve(kInitialRoom);
    dirs = "{\"Dirs\":[";
    bool root = true;
    // The first row visited is taken to be the requested folder, and its parent is written as the
    // nil UUID whatever the row says. The store must therefore hand that folder over before
    // anything below it.
    const bool found = store.visitTree(sub, folderId, [&](const ItemView& item) {
        std::string& out = item.isFolder ? dirs : files;
        // The opening {"Dirs":[ is 9 characters long and the files string starts empty, so a
        // greater length means an entry is already there and a comma is due. Changing the opening
        // text means changing the 9.
        if (out.size() > (item.isFolder ? 9u : 0u))
            out += ',';
        out += "{\"I\":";
        appendString(out, item.id);
        out += item.isFolder ? ",\"P\":" : ",\"D\":";
        appendString(out, root ? std::string_view(wire::kNilUuid) : item.parentId);
        root = false;
        if (!item.isFolder) {
            out += ",\"S\":";
            out += std::to_string(item.size);
        }
        out += ",\"N\":";
        appendString(out, item.name);
        out += ",\"C\":\"";
        wire::appendListingDate(out, item.created);
        out += "\",\"L\":\"";
        wire::appendListingDate(out, item.accessed);
        out += "\",\"M\":\"";
        wire::appendListingDate(out, item.modified);
        out += "\",\"A\":";
        out += std::to_string(item.attributes);
        out += '}';
    });
    // The caller's json is still untouched here, so a false return leaves no partial listing
    // behind.
    if (!found)
        return false;
    dirs += "],\"Files\":[";
    dirs += files;
    dirs += "]}";
    json = std::move(dirs);
    return true;
}

}  // namespace

// The handlers keep a reference to the state, so it must outlive the router. Each route asks for a
// bearer token and works on the account in c.sub; failures are thrown as StoreFailure with their
// HTTP status.
void addApiRoutes(Router& router, ServerState& state) {
    using A = Router::Auth;
    using B = Router::Body;
    const std::string base = kApiBase;
    // Matches one path segment of any characters except a slash. The form of the id is not checked
    // here: the handlers pass it to the store as it came.
    const std::string id = "([^/]+)";

    router.add("GET", base + "/backup/clients", A::bearer, B::buffered, [&state](Call& c) {
        // Asked once before the loop, so the whole list counts as one reply and its clients all
        // show or all lack the folderId.
        const bool hide = state.store->takeHideFolderIdReply(c.sub);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& client : state.store->clients(c.sub))
            list.push_back(clientJson(client, hide));
        sendJson(c.res, 200, {{"clients", list}});
    });
    router.add("POST", base + "/backup/clients", A::bearer, B::buffered, [&state](Call& c) {
        const auto body = parseJsonObject(c.req.body);
        const auto client = state.store->createClient(c.sub, requireString(body, "id"), requireString(body, "name"));
        // The flag is taken only after the client has been created, so a refused request does not
        // use up a reply.
        sendJson(c.res, 201, clientJson(client, state.store->takeHideFolderIdReply(c.sub)));
    });
    router.add("GET", base + "/backup/clients/" + id, A::bearer, B::buffered, [&state](Call& c) {
        auto client = state.store->client(c.sub, c.match(1));
        if (!client)
            throw StoreFailure(404, "unknown backup client");
        sendJson(c.res, 200, clientJson(*client, state.store->takeHideFolderIdReply(c.sub)));
    });
    router.add("DELETE", base + "/backup/clients/" + id, A::bearer, B::buffered, [&state](Call& c) {
        // The store deletes its records first and returns the blobs to remove. If it throws, no
        // blob has been touched.
        state.deleteBlobs(state.store->deleteClient(c.sub, c.match(1)));
        c.res.status = 204;
    });

    router.add("GET", base + "/client/filelist/" + id, A::bearer, B::buffered, [&state](Call& c) {
        // Only the caller's own file gets the 400. An unknown id or an item of another account
        // goes on to the tree walk, which is given the account too, and ends as 404 when nothing
        // is found.
        auto folder = state.store->item(c.match(1));
        if (folder && folder->sub == c.sub && !folder->isFolder)
            throw StoreFailure(400, "not a folder");
        std::string json;
        if (!filelistJson(*state.store, c.sub, c.match(1), json))
            throw StoreFailure(404, "unknown folder");
        c.res.status = 200;
        c.res.body = std::move(json);  // no copy of a listing that may run to tens of megabytes
        c.res.set_header("Content-Type", kJsonType);
    });
    router.add("POST", base + "/files", A::bearer, B::buffered, [&state](Call& c) {
        const auto body = parseJsonObject(c.req.body);
        // Read once, so dates left out of the same request come out equal instead of a few
        // milliseconds apart.
        const std::int64_t now = wire::nowMs();
        std::int64_t attributes = 0;
        if (auto it = body.find("attributes"); it != body.end() && !it->is_null()) {
            // The JSON library keeps 3.0 as a floating-point number, so it is refused here while 3
            // is accepted.
            if (!it->is_number_integer())
                throw StoreFailure(400, "\"attributes\" must be an integer");
            attributes = it->get<std::int64_t>();
        }
        const auto folder = state.store->createFolder(
            c.sub, requireString(body, "parentID"), requireString(body, "name"), optionalDate(body, "created", now),
            optionalDate(body, "modified", now), optionalDate(body, "accessed", now), attributes);
        sendJson(c.res, 201, {{"id", folder.id}, {"name", folder.name}, {"parentId", folder.parentId}, {"flags", 0}});
    });
    router.add("POST", base + "/files/" + id + "/move", A::bearer, B::buffered, [&state](Call& c) {
        const auto body = parseJsonObject(c.req.body);
        // The mode has no default: leaving it out is a 400, just like 2, 1.0 or the text "1".
        auto mode = body.find("mode");
        if (mode == body.end() || !mode->is_number_integer() || mode->get<std::int64_t>() != 1)
            throw StoreFailure(400, "\"mode\" must be 1");
        const auto item =
            state.store->moveItem(c.sub, c.match(1), requireString(body, "parentID"), requireString(body, "name"));
        sendJson(c.res, 200, {{"id", item.id}, {"name", item.name}, {"parentId", item.parentId}});
    });
    router.add("DELETE", base + "/files/" + id, A::bearer, B::buffered, [&state](Call& c) {
        state.deleteBlobs(state.store->deleteItem(c.sub, c.match(1)));
        c.res.status = 204;
    });

    router.add("GET", base + "/backup/policy", A::bearer, B::buffered, [&state](Call& c) {
        c.res.status = 200;
        c.res.set_content(state.policyFor(requireAccount(state, c.sub)), kJsonType);
    });
    router.add("GET", base + "/settings/weburls", A::bearer, B::buffered, [&state](Call& c) {
        c.res.status = 200;
        c.res.set_content(state.webUrlsFor(requireAccount(state, c.sub)), kJsonType);
    });
    router.add("GET", base + "/account/storage", A::bearer, B::buffered, [&state](Call& c) {
        // Both used figures come from the same number. The available space stops at zero: with a
        // quota of 100 and 130 used it is 0, not -30.
        const auto account = requireAccount(state, c.sub);
        sendJson(c.res, 200,
                 {{"used", account.used},
                  {"usedBackup", account.used},
                  {"size", account.quota},
                  {"available", std::max<std::int64_t>(0, account.quota - account.used)}});
    });
    router.add("GET", base + "/account/info", A::bearer, B::buffered, [&state](Call& c) {
        const auto account = requireAccount(state, c.sub);
        sendJson(c.res, 200, {{"username", account.username}, {"sub", account.sub}});
    });
}

}  // namespace quillborn::emulator
