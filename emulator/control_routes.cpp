// The control API under "/_emulator/": accounts, faults, the request log,
// account settings, token and upload-session manipulation, and two helpers
// for redirect tests. JSON in, JSON out; it never takes part in faults.

#include "emulator/server_state.h"
#include "emulator/wire_format.h"

namespace quillborn::emulator {

namespace {

// The reply to creating an account and to issuing new tokens. It carries the tokens themselves,
// which the account listing below leaves out.
nlohmann::json accountJson(const EmulatorServer::Account& a) {
    return {{"sub", a.sub},
            {"accessToken", a.accessToken},
            {"refreshToken", a.refreshToken},
            {"apiUrl", a.apiUrl},
            {"username", a.username}};
}

// Returns the sub it was given, so a handler can wrap the argument of a store call in it and have
// an unknown account end in 404 before the store is asked to change anything.
std::string requireSub(ServerState& state, const std::string& sub) {
    if (!state.store->account(sub))
        throw StoreFailure(404, "unknown account");
    return sub;
}

// Each field may be left out: {} gives a fault with empty method and path, status 0, no delay and
// one use. Where value() does the reading, a key of the wrong type throws instead of taking the
// default, and so does an entry that is not an object.
Fault parseFault(const nlohmann::json& j) {
    Fault f;
    f.method = j.value("method", "");
    f.path = j.value("path", "");
    f.status = j.value("status", 0);
    // A string is used as the body text itself. Any other JSON is written out compactly, so a test
    // can give an object such as {"a":1} without quoting it first.
    if (auto body = j.find("body"); body != j.end())
        f.body = body->is_string() ? body->get<std::string>() : body->dump();
    if (auto headers = j.find("headers"); headers != j.end()) {
        // Strings are taken as they are because dump() would put quotes around them. A number such
        // as 120 becomes the header text 120.
        for (const auto& [name, value] : headers->items())
            f.headers[name] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    f.delay = std::chrono::milliseconds(j.value("delayMs", 0));
    // Unlike the fields read with value(), a null or a non-integer here is passed over and the
    // limit stays unset. Unset and 0 differ: a download with no limit sends the full length, while
    // 0 ends the body before its first byte.
    if (auto drop = j.find("dropAfterBodyBytes"); drop != j.end() && drop->is_number_integer())
        f.dropAfterBodyBytes = drop->get<std::int64_t>();
    f.changeEtag = j.value("changeEtag", false);
    f.contentType = j.value("contentType", "");
    f.omitValidators = j.value("omitValidators", false);
    f.times = j.value("times", 1);
    return f;
}

// Where a header name comes more than once, the last value stands, since the JSON object holds one
// value for a name. The two times are cut to whole milliseconds, so moments 0.2 ms apart can read
// as 1 ms apart.
nlohmann::json requestJson(const ReceivedRequest& r) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : r.headers)
        headers[name] = value;
    return {
        {"method", r.method},
        {"path", r.path},
        {"query", r.query},
        {"headers", headers},
        {"bodySize", r.bodySize},
        {"status", r.status},
        {"timeMs", std::chrono::duration_cast<std::chrono::milliseconds>(r.time.time_since_epoch()).count()},
        {"answeredMs", std::chrono::duration_cast<std::chrono::milliseconds>(r.answered.time_since_epoch()).count()}};
}

}  // namespace

// These routes ask for no token, so the account comes from the path or the body and never from
// c.sub. Fields read with at() are required: a missing key or a wrong type throws the JSON
// library's own exception, not a StoreFailure. The handlers hold the state by reference, so it
// must outlive the router.
void addControlRoutes(Router& router, ServerState& state) {
    using A = Router::Auth;
    using B = Router::Body;
    const std::string base = "/_emulator";
    // Holds the one capture group of the account routes, so c.match(1) is the sub in each of them.
    // Another group placed before it would shift that number.
    const std::string account = base + "/accounts/([^/]+)";

    router.add("POST", base + "/accounts", A::none, B::buffered, [&state](Call& c) {
        // An empty body is not valid JSON, so it is replaced by an empty object and an account can
        // be made with no settings at all.
        const auto body = c.req.body.empty() ? nlohmann::json::object() : parseJsonObject(c.req.body);
        auto row = state.store->createAccount(body.value("username", "user@quillborn.test"), "", "");
        // A quota that is missing or not an integer leaves the one the store gave the account. The
        // row was read before this change, but the reply shows no quota.
        if (auto quota = body.find("quota"); quota != body.end() && quota->is_number_integer())
            state.store->setQuota(row.sub, quota->get<std::int64_t>());
        sendJson(c.res, 201, accountJson(state.issueTokens(row)));
    });
    router.add("GET", base + "/accounts", A::none, B::buffered, [&state](Call& c) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& a : state.store->accounts())
            list.push_back({{"sub", a.sub}, {"username", a.username}, {"quota", a.quota}, {"used", a.used}});
        sendJson(c.res, 200, {{"accounts", list}});
    });
    router.add("POST", account + "/tokens", A::none, B::buffered, [&state](Call& c) {
        // Issuing tokens needs the whole row and not just the knowledge that it exists, so the
        // lookup is done here instead of through requireSub.
        auto row = state.store->account(c.match(1));
        if (!row)
            throw StoreFailure(404, "unknown account");
        sendJson(c.res, 201, accountJson(state.issueTokens(*row)));
    });
    router.add("PUT", account + "/policy", A::none, B::buffered, [&state](Call& c) {
        // The parsed value is dropped: the call only checks that the body is a JSON object. The
        // store receives the text as sent, with its spacing and key order.
        parseJsonObject(c.req.body);
        state.store->setPolicy(c.match(1), c.req.body);
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("PUT", account + "/weburls", A::none, B::buffered, [&state](Call& c) {
        parseJsonObject(c.req.body);
        state.store->setWebUrls(c.match(1), c.req.body);
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("PUT", account + "/quota", A::none, B::buffered, [&state](Call& c) {
        state.store->setQuota(c.match(1), parseJsonObject(c.req.body).at("size").get<std::int64_t>());
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("PUT", account + "/announced-api-url", A::none, B::buffered, [&state](Call& c) {
        state.store->setAnnouncedApiUrl(c.match(1), parseJsonObject(c.req.body).at("webUrlApi").get<std::string>());
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("POST", account + "/expire-tokens", A::none, B::buffered, [&state](Call& c) {
        // The time is passed in, so the store measures expiry against the same wire clock that the
        // API routes use for their default dates.
        state.store->expireAccessTokens(requireSub(state, c.match(1)), wire::nowMs());
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("POST", account + "/revoke-refresh-tokens", A::none, B::buffered, [&state](Call& c) {
        state.store->revokeRefreshTokens(requireSub(state, c.match(1)));
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("POST", account + "/hide-folder-id", A::none, B::buffered, [&state](Call& c) {
        // The backup client routes ask takeHideFolderIdReply once for each reply they write, so a
        // list of clients counts as one reply here, however long it is.
        state.store->setHideFolderIdReplies(c.match(1), parseJsonObject(c.req.body).at("replies").get<int>());
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("POST", account + "/expire-uploads", A::none, B::buffered, [&state](Call& c) {
        // Covers the uploads of one account; the route under /uploads/ below expires a single
        // session by its id.
        state.store->expireUploads(requireSub(state, c.match(1)));
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("GET", account + "/uploads", A::none, B::buffered, [&state](Call& c) {
        sendJson(c.res, 200, {{"uploads", state.store->uploads(requireSub(state, c.match(1)))}});
    });
    router.add("PUT", base + "/authorize-account", A::none, B::buffered, [&state](Call& c) {
        // The body is parsed and the account checked before the lock is taken, so authMutex is not
        // held during the store lookup and a bad request leaves the earlier choice in place.
        const std::string sub = requireSub(state, parseJsonObject(c.req.body).at("sub").get<std::string>());
        std::lock_guard lock(state.authMutex);
        state.authorizeSub = sub;
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("PUT", base + "/token-lifetime", A::none, B::buffered, [&state](Call& c) {
        state.accessTokenLifetimeSeconds = parseJsonObject(c.req.body).at("seconds").get<std::int64_t>();
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("PUT", base + "/upload-ids-as-urls", A::none, B::buffered, [&state](Call& c) {
        // Must be a JSON true or false: the library does not convert 1 or "true" to bool and
        // throws.
        state.uploadIdsAsUrls = parseJsonObject(c.req.body).at("enabled").get<bool>();
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("POST", base + "/uploads/([^/]+)/expire", A::none, B::buffered, [&state](Call& c) {
        // The upload id alone selects the session; no account is named or compared.
        state.store->expireUpload(c.match(1));
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("POST", base + "/files/([^/]+)/change-etag", A::none, B::buffered, [&state](Call& c) {
        state.store->changeEtag(c.match(1));
        sendJson(c.res, 200, nlohmann::json::object());
    });

    router.add("POST", base + "/faults", A::none, B::buffered, [&state](Call& c) {
        // Parsed directly and not with parseJsonObject, because an array is welcome here too.
        const auto body = nlohmann::json::parse(c.req.body);
        if (body.is_array()) {
            // Array order is queue order. Each fault is queued as soon as it is read, so if the
            // third entry throws, the first two stay queued.
            for (const auto& f : body)
                state.faults.queue(parseFault(f));
        } else if (body.is_object()) {
            state.faults.queue(parseFault(body));
        } else {
            throw StoreFailure(400, "a fault object or an array of them");
        }
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("DELETE", base + "/faults", A::none, B::buffered, [&state](Call& c) {
        state.faults.clear();
        sendJson(c.res, 200, nlohmann::json::object());
    });
    router.add("GET", base + "/requests", A::none, B::buffered, [&state](Call& c) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& r : state.log.all()) {
            // Leaves out the control calls, so a test sees only the traffic it is about. Searching
            // back from position 0 matches at the start alone: /x/_emulator/y would still be
            // listed.
            if (r.path.rfind("/_emulator/", 0) != 0)
                list.push_back(requestJson(r));
        }
        sendJson(c.res, 200, {{"requests", list}});
    });
    router.add("DELETE", base + "/requests", A::none, B::buffered, [&state](Call& c) {
        state.log.clear();
        sendJson(c.res, 200, nlohmann::json::object());
    });

    // Redirect helpers: "to" may name any URL (these are test aids on a
    // loopback-only server), "status" a 3xx code (302 by default).
    auto redirect = [](Call& c) {
        // A missing parameter reads as an empty string, so one check covers both cases.
        const std::string to = c.req.get_param_value("to");
        if (to.empty())
            throw StoreFailure(400, "\"to\" is required");
        // std::stoi reads leading digits and throws on text without any. The range check below
        // then lets 300 to 399 through, both ends included.
        const int status = c.req.has_param("status") ? std::stoi(c.req.get_param_value("status")) : 302;
        if (status < 300 || status > 399)
            throw StoreFailure(400, "\"status\" must be 3xx");
        c.res.status = status;
        c.res.set_header("Location", to);
    };
    // The lambda captures nothing, so the same one serves all four methods, and a client may keep
    // or change its method when it follows the redirect.
    for (const char* method : {"GET", "POST", "PUT", "DELETE"})
        router.add(method, base + "/redirect", A::none, B::buffered, redirect);
    auto echo = [](Call& c) {
        nlohmann::json headers = nlohmann::json::object();
        // Shows which headers really arrived, for instance whether Authorization survived a
        // redirect. Names keep the case they came in, and a repeated name keeps its last value.
        for (const auto& [name, value] : c.req.headers)
            headers[name] = value;
        sendJson(c.res, 200, {{"method", c.req.method}, {"path", c.req.path}, {"headers", headers}});
    };
    for (const char* method : {"GET", "POST", "PUT", "DELETE"})
        router.add(method, base + "/echo", A::none, B::buffered, echo);
}

}  // namespace quillborn::emulator
