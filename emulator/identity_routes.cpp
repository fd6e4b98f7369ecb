// The identity endpoints: an authorize page that approves at once, the token
// endpoint (authorization code with PKCE S256, refresh with rotation) and
// userinfo.

#include "emulator/server_state.h"
#include "emulator/wire_format.h"

#include <map>

namespace quillborn::emulator {

namespace {

constexpr const char* kIdentityBase = "/identity/core/connect";
constexpr std::int64_t kCodeLifetimeMs = 10 * 60 * 1000;  // codes are for an immediate exchange
constexpr const char* kDefaultUsername = "user@quillborn.test";
// The token reply names these scopes whatever the client asked for; neither authorize nor token
// reads a scope parameter.
constexpr const char* kScopes = "api4 api4.settings openid offline_access";

// Splits a form body at '&' and each pair at its first '='. The first value of a repeated name
// wins and a name without '=' gets an empty value: "a=1&b&a=2" gives a = "1" and b = "".
std::map<std::string, std::string> parseForm(const std::string& body) {
    std::map<std::string, std::string> out;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        // Without a further '&', find returns npos and min turns that into the body's end. pos
        // then becomes size + 1, which ends the loop.
        const std::size_t end = std::min(body.find('&', pos), body.size());
        const std::string pair = body.substr(pos, end - pos);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            auto decode = [](std::string text) {
                // '+' is turned into a space before percent-decoding, so that an encoded plus,
                // "%2B", still comes out as '+'.
                for (char& c : text)
                    if (c == '+')
                        c = ' ';
                return wire::percentDecode(text);
            };
            const std::string name = decode(pair.substr(0, eq));
            if (!out.count(name))
                out[name] = eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1));
        }
        pos = end + 1;
    }
    return out;
}

// The redirect target must be this computer's loopback listener; anything
// else would make the emulator an open redirector.
bool isLoopbackRedirect(const std::string& uri) {
    const std::string scheme = "http://";
    if (uri.compare(0, scheme.size(), scheme) != 0)
        return false;
    const std::string rest = uri.substr(scheme.size());
    const std::size_t end = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, end);
    // In "localhost:80@other" the real host follows the '@', but the cut at the first ':' below
    // would see "localhost".
    if (authority.find('@') != std::string::npos)
        return false;
    std::string host = authority;
    // The IPv6 literal contains colons itself, so cutting it at the first ':' would leave just
    // "[".
    if (host.rfind("[::1]", 0) == 0)
        host = "[::1]";
    else
        host = host.substr(0, host.find(':'));
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// Drops any fragment, because a query appended after '#' would belong to the fragment and not
// reach the listener. "/cb?x=1#top" with "code=ac_1" becomes "/cb?x=1&code=ac_1".
std::string withQuery(const std::string& uri, const std::string& query) {
    const std::size_t hash = uri.find('#');
    const std::string base = uri.substr(0, hash);
    return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

void oauthError(httplib::Response& res, int status, const std::string& error, const std::string& description) {
    res.set_header("Cache-Control", "no-store");
    sendJson(res, status, {{"error", error}, {"error_description", description}});
}

// Both grants end here. The lifetime is in seconds and is read when the reply is built; of
// `tokens`, just the two token strings are used.
void tokenReply(httplib::Response& res, ServerState& state, const EmulatorServer::Account& tokens) {
    res.set_header("Cache-Control", "no-store");
    sendJson(res, 200,
             {{"access_token", tokens.accessToken},
              {"token_type", "Bearer"},
              {"expires_in", state.accessTokenLifetimeSeconds.load()},
              {"refresh_token", tokens.refreshToken},
              {"scope", kScopes}});
}

// Picks the account in order: the login hint, the sub set in authorizeSub, the last account in the
// store's list, then a newly created one. A hint or sub that matches no account falls through to
// the next choice, so an unknown hint becomes a new username just when the store has no accounts
// at all.
AccountRow accountToSignIn(ServerState& state, const std::string& loginHint) {
    if (!loginHint.empty()) {
        if (auto a = state.store->accountByUsername(loginHint))
            return *a;
    }
    std::string chosen;
    {
        // Copies the choice out so that authMutex is not held during the store calls.
        std::lock_guard lock(state.authMutex);
        chosen = state.authorizeSub;
    }
    if (!chosen.empty()) {
        if (auto a = state.store->account(chosen))
            return *a;
    }
    auto all = state.store->accounts();
    if (!all.empty())
        return all.back();
    return state.store->createAccount(loginHint.empty() ? kDefaultUsername : loginHint, "", "");
}

// The redirect target is checked before anything else because later errors are reported by
// redirecting to it; a bad target gets a plain 400 page instead. Every check must pass before an
// account is picked, since picking one may create it.
void authorize(Call& call, ServerState& state) {
    const auto& req = call.req;
    const std::string redirectUri = req.get_param_value("redirect_uri");
    if (!isLoopbackRedirect(redirectUri)) {
        call.res.status = 400;
        call.res.set_content(
            "<html><body>Invalid redirect_uri: only http loopback addresses are allowed."
            "</body></html>",
            "text/html; charset=utf-8");
        return;
    }
    const std::string state_ = req.get_param_value("state");
    auto redirect = [&](const std::string& query) {
        const std::string target = withQuery(
            redirectUri,
            query + (req.has_param("state") ? "&state=" + wire::percentEncode(state_, "-._~") : std::string()));
        call.res.status = 302;
        call.res.set_header("Location", target);
        call.res.set_content("<html><body>Signed in. You may close this window.</body></html>",
                             "text/html; charset=utf-8");
    };
    const std::string clientId = req.get_param_value("client_id");
    if (clientId.empty() || req.get_param_value("response_type") != "code")
        return redirect("error=invalid_request&error_description=client_id%20and%20response_type%3Dcode%20required");
    // With no required client id configured, any non-empty client_id is accepted.
    if (!state.options.requiredClientId.empty() && clientId != state.options.requiredClientId)
        return redirect("error=unauthorized_client");
    const std::string challenge = req.get_param_value("code_challenge");
    // An S256 challenge is a 32-byte SHA-256 digest in unpadded base64url, which is 43 characters
    // long.
    if (challenge.size() != 43 || req.get_param_value("code_challenge_method") != "S256")
        return redirect("error=invalid_request&error_description=PKCE%20S256%20required");

    const AccountRow account = accountToSignIn(state, req.get_param_value("login_hint"));
    const std::string code = "ac_" + wire::randomHex(16);
    {
        std::lock_guard lock(state.authMutex);
        const std::int64_t now = wire::nowMs();
        // Codes that were not exchanged are swept out whenever a new one is issued, so they do not
        // pile up. A code whose expiry equals the current time counts as expired, as it does in
        // token.
        std::erase_if(state.codes, [now](const auto& entry) { return entry.second.expiresAt <= now; });
        // Stores what the exchange must match again: client, redirect target and PKCE challenge.
        state.codes[code] = {account.sub, clientId, redirectUri, challenge, now + kCodeLifetimeMs};
    }
    redirect("code=" + code);
}

// Exchanges a code or a refresh token for new tokens, after checking the client for either grant.
// A field missing from the form reads as an empty string through operator[], so it fails the
// comparisons below rather than needing a check of its own.
void token(Call& call, ServerState& state) {
    auto form = parseForm(call.req.body);
    const std::string clientId = form["client_id"];
    if ((!state.options.requiredClientId.empty() && clientId != state.options.requiredClientId)
        || (!state.options.requiredClientSecret.empty() && form["client_secret"] != state.options.requiredClientSecret))
        return oauthError(call.res, 401, "invalid_client", "unknown client or wrong secret");

    const std::string grant = form["grant_type"];
    if (grant == "authorization_code") {
        AuthCode code;
        {
            // Lookup and erase share one lock, so of two exchanges racing with the same code one
            // finds it already gone.
            std::lock_guard lock(state.authMutex);
            auto it = state.codes.find(form["code"]);
            if (it == state.codes.end())
                return oauthError(call.res, 400, "invalid_grant", "unknown or used authorization code");
            code = it->second;
            state.codes.erase(it);  // a code is good for one exchange, even a failed one
        }
        // Checked again here because the sweep runs just when authorize issues a code, so an
        // expired one can still be in the map.
        if (code.expiresAt <= wire::nowMs())
            return oauthError(call.res, 400, "invalid_grant", "authorization code expired");
        if (code.clientId != clientId || code.redirectUri != form["redirect_uri"])
            return oauthError(call.res, 400, "invalid_grant",
                              "client_id or redirect_uri differ from the authorize request");
        const std::string verifier = form["code_verifier"];
        // PKCE allows verifiers of 43 to 128 characters. Hashing the verifier must give the
        // challenge stored by authorize, which ties the exchange to the client that started the
        // sign-in.
        if (verifier.size() < 43 || verifier.size() > 128 || wire::s256Challenge(verifier) != code.challenge)
            return oauthError(call.res, 400, "invalid_grant", "PKCE verification failed");
        // The account may have been removed between the authorize request and this exchange.
        auto account = state.store->account(code.sub);
        if (!account)
            return oauthError(call.res, 400, "invalid_grant", "account no longer exists");
        return tokenReply(call.res, state, state.issueTokens(*account));
    }
    if (grant == "refresh_token") {
        const std::string presented = form["refresh_token"];
        std::string sub;
        // The store is asked by the token's hash, and the lookup also yields the sub the token
        // belongs to.
        const RefreshState refreshState = state.store->refreshToken(wire::sha256Hex(presented), sub);
        if (refreshState == RefreshState::unknown)
            return oauthError(call.res, 400, "invalid_grant", "unknown refresh token");
        if (refreshState == RefreshState::rotated)
            return oauthError(call.res, 400, "invalid_grant", "refresh token already used");
        if (refreshState == RefreshState::revoked)
            return oauthError(call.res, 400, "invalid_grant", "refresh token revoked");
        auto account = state.store->account(sub);
        if (!account)
            return oauthError(call.res, 400, "invalid_grant", "account no longer exists");
        EmulatorServer::Account tokens;
        // Both tokens are made before the rotation because it needs the hash of the new refresh
        // token.
        tokens.accessToken = "at_" + wire::randomHex(24);
        tokens.refreshToken = "rt_" + wire::randomHex(24);
        // Two refreshes racing with one token: only the first wins.
        if (!state.store->rotateRefreshToken(wire::sha256Hex(presented), wire::sha256Hex(tokens.refreshToken)))
            return oauthError(call.res, 400, "invalid_grant", "refresh token already used");
        // Added after the rotation has succeeded, so the loser of a race leaves no access token
        // behind. The lifetime is turned from seconds into milliseconds: 3600 becomes 3600000.
        state.store->addAccessToken(wire::sha256Hex(tokens.accessToken), sub,
                                    wire::nowMs() + state.accessTokenLifetimeSeconds.load() * 1000);
        return tokenReply(call.res, state, tokens);
    }
    // A missing grant_type is reported as a malformed request, an unknown one as unsupported.
    oauthError(call.res, 400, grant.empty() ? "invalid_request" : "unsupported_grant_type",
               "grant_type must be authorization_code or refresh_token");
}

// call.sub comes from the bearer check in Router::serve, which also turns the StoreFailure for a
// removed account into a 401 JSON answer. An announced API URL, if the account has one, replaces
// the emulator's own.
void userinfo(Call& call, ServerState& state) {
    auto account = state.store->account(call.sub);
    if (!account)
        throw StoreFailure(401, "account no longer exists");
    sendJson(call.res, 200,
             {{"sub", account->sub},
              {"web_url_api", account->announcedApiUrl.empty() ? state.baseUrl + "/api" : account->announcedApiUrl},
              {"web_url_web", state.baseUrl + "/web"},
              {"name", account->username},
              {"preferred_username", account->username}});
}

}  // namespace

void addIdentityRoutes(Router& router, ServerState& state) {
    using A = Router::Auth;
    using B = Router::Body;
    const std::string base = kIdentityBase;
    // The handlers hold `state` by reference, so it must outlive the routes. Authorize and token
    // take no bearer token, as a client calls them to obtain one.
    router.add("GET", base + "/authorize", A::none, B::buffered, [&state](Call& c) { authorize(c, state); });
    router.add("POST", base + "/token", A::none, B::buffered, [&state](Call& c) { token(c, state); });
    router.add("GET", base + "/userinfo", A::bearer, B::buffered, [&state](Call& c) { userinfo(c, state); });
}

}  // namespace quillborn::emulator
