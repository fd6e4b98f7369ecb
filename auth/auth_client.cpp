/*
 * Carries a sign-in from the authorize URL to a stored session, with the request helpers and
 * keychain bookkeeping beneath it. signIn() runs prepareSignIn(), which starts the wait for the
 * browser's redirect, then awaitSignInCallback(), which checks the state, takes the code and
 * passes it to completeSignIn(). That trades the code for tokens, looks up the user, saves the
 * items and publishes the session last. The steps share generation_, compared after awaits to
 * notice that the session changed meanwhile, and itemWriter_, which tells which keychain items a
 * superseded sign-in may remove. Both rely on single-threaded use, since nothing here locks.
 */
#include "auth/auth_client.h"

#include "auth/keychain_error.h"
#include "auth/loopback_callback_listener.h"
#include "core/json.h"
#include "core/log.h"
#include "platform/url_opener.h"

#include <QHostAddress>
#include <QUrlQuery>

namespace quillborn {
namespace {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("AuthClient")};
    return instance;
}

// Failures a fresh connection may cure. A host that cannot be found and a
// cancelled request are not among them.
bool isTransient(const HttpError& error) {
    switch (error.kind()) {
    case HttpError::Kind::notConnected:
    case HttpError::Kind::timedOut:
    case HttpError::Kind::cannotConnectToHost:
    case HttpError::Kind::connectionLost:
        return true;
    default:
        return false;
    }
}

// The access token goes to the account's API only over TLS, or to this
// machine (the local emulator).
bool isTrustedApiURL(const QUrl& url) {
    // A URL without a host is refused before its scheme is looked at, so "https:/path" does not
    // pass on its scheme alone.
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme != QLatin1String("http")) {
        return false;
    }
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

}  // namespace

AuthClient::AuthClient(std::shared_ptr<KeychainStoring> keychain, AuthClientContext context,
                       std::shared_ptr<HttpSession> http)
    : keychain_(std::move(keychain)), http_(std::move(http)), context_(std::move(context)) {}

AuthClient::~AuthClient() {
    // A wait started by prepareSignIn() does not keep the client alive, so it can still be running
    // here and has to be cancelled.
    shutDown();
}

// Can run twice, once from the owner and again from the destructor. It cancels but leaves the
// members and generation_ as they are. lifetime_ is not renewed, so a sign-in request made
// afterwards gets a token that is already cancelled.
void AuthClient::shutDown() {
    if (pendingCallbackTask_) {
        pendingCallbackTask_->cancel();
    }
    if (refreshInFlight_) {
        refreshInFlight_->cancel.cancel();
    }
    lifetime_.cancel();
}

std::shared_ptr<HttpSession> AuthClient::makeAuthSession(Clock& clock) {
    HttpSessionOptions options;
    options.idleTimeout = std::chrono::seconds(15);
    options.exchangeTimeout = std::chrono::seconds(30);
    // These requests carry codes and tokens, which must not follow a redirect to another origin.
    options.redirects = RedirectPolicy::sameOrigin;
    return std::make_shared<HttpSession>(options, clock);
}

void AuthClient::invalidate() {
    // The count moves before the cancel, so a refresh that resumes because of it already sees a
    // generation other than its own.
    ++generation_;
    if (refreshInFlight_) {
        refreshInFlight_->cancel.cancel();
        refreshInFlight_.reset();
    }
}

QUrl AuthClient::identityURL(const QString& path) const {
    // Strict parsing turns a malformed base into an invalid QUrl instead of repairing it; the
    // callers test isValid() before they send.
    return QUrl(context_.config.apiBase + path, QUrl::StrictMode);
}

void AuthClient::appendClientSecret(FormFields& form) const {
    if (!context_.config.clientSecret.isEmpty()) {
        form.append({QStringLiteral("client_secret"), context_.config.clientSecret});
    }
}

FormFields AuthClient::authorizationCodeForm(const QString& code, const QString& verifier) const {
    // redirect_uri must equal the one in the authorize URL, and the verifier must belong to the
    // challenge sent there, or the server refuses the code. prepareSignIn() reads the same config
    // value and hands the verifier on.
    FormFields form{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("client_id"), context_.config.clientId},
        {QStringLiteral("redirect_uri"), context_.config.redirectURI},
    };
    appendClientSecret(form);
    return form;
}

FormFields AuthClient::refreshForm(const QString& refreshToken) const {
    FormFields form{
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("client_id"), context_.config.clientId},
    };
    appendClientSecret(form);
    return form;
}

// --- sign-in -------------------------------------------------------------------

QCoro::Task<SignInPreparation> AuthClient::prepareSignIn() {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    const PkceValues values = PkceValues::make(context_.random);
    const QUrl authorizeURL = buildAuthorizeURL(AuthorizeRequest{context_.config.apiBase, context_.config.clientId,
                                                                 context_.config.redirectURI, context_.config.scopes,
                                                                 values.challenge, values.state, values.nonce});
    // Checked before the earlier wait is touched, so a bad configuration leaves that wait running.
    if (!authorizeURL.isValid()) {
        throw SignInPreparationError(SignInPreparationError::Case::invalidAuthorizeURL);
    }

    if (pendingCallbackTask_) {
        // Work on a copy and empty the member before suspending, because other calls can run on
        // this client during the co_await. The old wait must have ended before a new one starts,
        // since both listen on the same configured port.
        CallbackTask previous = *pendingCallbackTask_;
        pendingCallbackTask_.reset();
        previous.cancel();
        try {
            co_await previous.result();
        } catch (...) {
            // The earlier wait's outcome no longer matters; it only had to end.
        }
    }

    LoopbackOptions options;
    options.port = context_.config.loopbackPort;
    options.timeout = context_.config.loopbackTimeout;
    options.successBody = context_.config.loopbackSuccessBody;
    options.clock = context_.clock;
    // Linked to lifetime_, so the wait ends either through its own CallbackTask or through
    // shutDown(), whichever comes first.
    CancellationSource cancel = CancellationSource::linkedTo(lifetime_.token());
    // The wait is set up before the URL is handed back, so signIn() does not open the browser
    // until there is something to receive the redirect.
    CallbackTask wait(SharedTask<QUrl>(LoopbackCallbackListener::listenForCallback(options, cancel.token())), cancel);
    pendingCallbackTask_ = wait;
    co_return SignInPreparation{authorizeURL, values.state, values.verifier, wait};
}

QCoro::Task<QuillbornSession> AuthClient::awaitSignInCallback(SignInPreparation preparation) {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    // Noted before the wait for the browser, which can last minutes. If another sign-in completes
    // meanwhile, generation_ goes from, say, 4 to 5, and completeSignIn() gives this one up when
    // it compares.
    const std::uint64_t generation = generation_;
    if (!preparation.callbackTask.isValid()) {
        throw AuthError::userCancelled();  // no wait was ever started for it
    }
    const QUrl redirect = co_await preparation.callbackTask.result();
    const QString code = extractCode(redirect, preparation.state);
    co_return co_await completeSignIn(code, preparation.verifier, generation);
}

QCoro::Task<QuillbornSession> AuthClient::signIn() {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    SignInPreparation preparation = co_await prepareSignIn();
    // A missing opener counts as a failure to open. Either way the sign-in is not abandoned: the
    // wait goes on until a redirect arrives, it is cancelled or its timeout passes.
    if (!context_.urlOpener || !context_.urlOpener->open(preparation.authorizeURL)) {
        logger().error(QStringLiteral("signIn: the browser could not be opened"));
    }
    co_return co_await awaitSignInCallback(preparation);
}

QString AuthClient::extractCode(const QUrl& redirect, const QString& expectedState) {
    if (!redirect.isValid() || !redirect.hasQuery()) {
        throw AuthError::missingCode();
    }
    const QUrlQuery query(redirect);
    // Takes the first of repeated parameters: "state=a&state=b" yields "a". Values come back
    // percent-decoded, ready to compare.
    const auto firstValue = [&query](const QString& name) -> std::optional<QString> {
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    };
    const std::optional<QString> state = firstValue(QStringLiteral("state"));
    // The state is checked before the code is read, so a redirect that does not belong to this
    // sign-in cannot supply one. A denial such as "error=access_denied" with the right state gets
    // past this and ends as missingCode below.
    if (!state || state->isEmpty() || *state != expectedState) {
        throw AuthError::stateMismatch();
    }
    const std::optional<QString> code = firstValue(QStringLiteral("code"));
    if (!code || code->isEmpty()) {
        throw AuthError::missingCode();
    }
    return *code;
}

QCoro::Task<QuillbornSession> AuthClient::completeSignIn(QString code, QString verifier, std::uint64_t generation) {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    const TokenResponse tokens =
        co_await postTokenRequest(authorizationCodeForm(code, verifier), true, lifetime_.token());
    const UserInfoResponse info = co_await fetchUserInfo(tokens.accessToken);
    // The first check comes before anything is saved, so giving up here leaves nothing to
    // withdraw.
    if (generation_ != generation) {
        throw AuthError::sessionSuperseded();
    }

    const TokenKeys keys{info.sub};
    // Each sign-in takes a fresh number, so two sign-ins of the same user, which share item names,
    // can still tell their writes apart.
    const std::uint64_t writer = nextWriter_++;
    const QString apiURL = info.resolvedAPIURL(context_.config.apiBase);
    // Named first: g++ 12 mishandles temporaries passed to a coroutine inside
    // a co_await expression.
    const QString accessTokenItem = keys.accessToken();
    const QString refreshTokenItem = keys.refreshToken();
    const QString apiURLItem = keys.apiURL();
    const QString usernameItem = keys.username();
    co_await saveItem(accessTokenItem, tokens.accessToken, writer);
    // The server may leave out the refresh token. The item is then neither written nor owned by
    // this writer, so a later withdrawItems() does not remove an older one on its account.
    if (tokens.refreshToken) {
        const QString refreshToken = *tokens.refreshToken;
        co_await saveItem(refreshTokenItem, refreshToken, writer);
    }
    co_await saveItem(apiURLItem, apiURL, writer);

    const std::optional<QString> username = co_await fetchAccountUsername(tokens.accessToken, apiURL);
    // The saves and the username request all suspended, so the generation is compared again; from
    // here on, giving up means taking back the items already written.
    if (generation_ != generation) {
        co_await withdrawItems(keys, writer);
        throw AuthError::sessionSuperseded();
    }
    if (username) {
        const QString name = *username;
        co_await saveItem(usernameItem, name, writer);
        // Saving the name suspended once more. After this check nothing awaits until the session
        // is set, so no other operation can slip in between.
        if (generation_ != generation) {
            co_await withdrawItems(keys, writer);
            throw AuthError::sessionSuperseded();
        }
    }
    if (!context_.defaults->setText(activeSubKey, info.sub)) {
        logger().error(QStringLiteral("completeSignIn: could not record the active account; it will not be restored"));
    }

    // Stays empty when the server gives no lifetime. With expiresIn 3600 at 12:00:00 the expiry is
    // 13:00:00 on the context's clock.
    std::optional<QDateTime> expiry;
    if (tokens.expiresIn) {
        expiry = context_.clock->now().addSecs(*tokens.expiresIn);
    }
    QuillbornSession session{info.sub, apiURL, tokens.accessToken, expiry};
    // Must come before the assignment below: it ends the old generation and cancels a refresh of
    // the replaced session, whose result could otherwise still count as current.
    invalidate();
    currentSession_ = session;
    logger().notice(QStringLiteral("Signed in: sub=%1"), {info.sub});
    co_return session;
}

// --- keychain bookkeeping ---------------------------------------------------

QCoro::Task<void> AuthClient::saveItem(QString name, QString value, std::uint64_t writer) {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    co_await keychain_->save(value, name);
    // Recorded once the save has returned; a save that throws leaves the previous owner in place.
    itemWriter_[name] = writer;
}

// Takes ownership without writing. If writer 3 saved an item and writer 4 claims it,
// withdrawItems() for writer 3 finds 4 and leaves the item alone.
void AuthClient::claimItems(const TokenKeys& keys, std::uint64_t writer) {
    for (const QString& name : keys.all()) {
        itemWriter_[name] = writer;
    }
}

QCoro::Task<void> AuthClient::withdrawItems(TokenKeys keys, std::uint64_t writer) {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    const QStringList itemNames = keys.all();
    for (const QString& name : itemNames) {
        // Looked up afresh on every pass, because the map can change while the removal below is
        // suspended.
        const auto it = itemWriter_.find(name);
        if (it == itemWriter_.end() || it->second != writer) {
            continue;  // not written by us, or taken over by a newer sign-in or restore
        }
        // Erased before the removal suspends: a newer writer may record itself during that time,
        // and its entry must survive.
        itemWriter_.erase(it);
        try {
            co_await keychain_->remove(name);
        } catch (const KeychainError&) {
            // Teardown ignores its own failures.
        }
    }
}

// --- requests ------------------------------------------------------------------

QCoro::Task<HttpResponse> AuthClient::sendOnce(HttpRequest request, CancellationToken cancel) {
    std::shared_ptr<HttpSession> http = http_;  // outlives this client if need be
    const HttpStreamHandlers noStreaming;       // named: see HttpSession::send
    co_return co_await http->send(std::move(request), cancel, noStreaming);
}

QCoro::Task<HttpResponse> AuthClient::sendWithTransientRetry(HttpRequest request, CancellationToken cancel) {
    // The session and clock are copied into the coroutine's frame, so nothing after a suspension
    // reads the client's members.
    std::shared_ptr<HttpSession> http = http_;
    Clock* clock = context_.clock;
    const HttpStreamHandlers noStreaming;  // named: see HttpSession::send
    try {
        // The request is passed without std::move because a second attempt may need it.
        co_return co_await http->send(request, cancel, noStreaming);
    } catch (const HttpError& error) {
        if (!isTransient(error)) {
            throw;
        }
    }
    // Reached after a transient failure alone. The pause stands outside the handler because
    // co_await is not allowed in a catch block. A lost connection thus leads to a 500 ms pause and
    // one more send, whose own error goes to the caller. An error status such as 503 is a
    // response, not an exception, and is not repeated.
    co_await clock->sleep(transientRetryPause, cancel);
    co_return co_await http->send(request, cancel, noStreaming);
}

// Transport errors leave as HttpError; a bad URL, an error status or an unreadable body becomes an
// AuthError.
QCoro::Task<TokenResponse> AuthClient::postTokenRequest(FormFields form, bool retryTransient,
                                                        CancellationToken cancel) {
    HttpRequest request;
    request.method = "POST";
    request.url = identityURL(QStringLiteral("/identity/core/connect/token"));
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Accept", "application/json");
    request.body = formURLEncode(form).toUtf8();
    if (!request.url.isValid()) {
        throw AuthError::tokenExchangeFailed(0, QStringLiteral("Invalid token endpoint URL"));
    }
    // Not a conditional expression: g++ 12 mishandles the lifetime of a
    // co_await result inside ?:.
    HttpResponse response;
    if (retryTransient) {
        response = co_await sendWithTransientRetry(request, cancel);
    } else {
        response = co_await sendOnce(request, cancel);
    }
    // Tested before isSuccess(), so a reply without an HTTP status is reported as such and not as
    // a rejection by the server.
    if (response.statusCode == 0) {
        throw AuthError::tokenExchangeFailed(0, QStringLiteral("Non-HTTP response"));
    }
    if (!response.isSuccess()) {
        logger().error(QStringLiteral("Token request rejected: status %1, body %2"),
                       {log::pub(response.statusCode), log::priv(AuthError::bodyText(response.body))});
        throw AuthError::tokenExchangeFailed(response.statusCode, AuthError::bodyText(response.body));
    }
    try {
        co_return TokenResponse::decode(response.body);
    } catch (const json::DecodeError& error) {
        throw AuthError::decodingFailed(error.description());
    }
}

// Its sub decides under which keychain names the tokens are stored, so unlike the username lookup,
// any failure here ends the sign-in.
QCoro::Task<UserInfoResponse> AuthClient::fetchUserInfo(QString accessToken) {
    HttpRequest request;
    request.url = identityURL(QStringLiteral("/identity/core/connect/userinfo"));
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setHeader("Accept", "application/json");
    if (!request.url.isValid()) {
        throw AuthError::userInfoFailed(0, QStringLiteral("Invalid userinfo endpoint URL"));
    }
    const HttpResponse response = co_await sendWithTransientRetry(request, lifetime_.token());
    if (response.statusCode == 0) {
        throw AuthError::userInfoFailed(0, QStringLiteral("Non-HTTP response"));
    }
    if (!response.isSuccess()) {
        throw AuthError::userInfoFailed(response.statusCode, AuthError::bodyText(response.body));
    }
    try {
        co_return UserInfoResponse::decode(response.body);
    } catch (const json::DecodeError& error) {
        throw AuthError::decodingFailed(error.description());
    }
}

QCoro::Task<std::optional<QString>> AuthClient::fetchAccountUsername(QString accessToken, QString apiURL) {
    const QUrl url(apiURL + QStringLiteral("/account/info"), QUrl::StrictMode);
    // The address was resolved from the userinfo reply, so it is checked before the token is put
    // into a request.
    if (!isTrustedApiURL(url)) {
        logger().error(QStringLiteral("fetchAccountUsername: API URL is not https; not sending the token to %1"),
                       {apiURL});
        co_return std::nullopt;
    }
    HttpRequest request;
    request.url = url;
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setHeader("Accept", "application/json");
    HttpResponse response;
    try {
        response = co_await sendWithTransientRetry(request, lifetime_.token());
    } catch (const HttpError& error) {
        logger().info(QStringLiteral("fetchAccountUsername failed: %1"), {error.description()});
        co_return std::nullopt;
    }
    // The status is not examined: some error replies still name the account.
    try {
        const QJsonObject object = json::parseObject(response.body);
        const QJsonValue value = object.value(QStringLiteral("username"));
        if (value.isString()) {
            co_return value.toString();
        }
    } catch (const json::DecodeError&) {
    }
    co_return std::nullopt;
}

}  // namespace quillborn
