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
    static const log::Logger instance{QStringLiteral("se.quillborn.QuillbornBackup"), QStringLiteral("AuthClient")};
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
                       std::shared_ptr<HttpSession> http, QObject* parent)
    : QObject(parent), m_keychain(std::move(keychain)), m_http(std::move(http)), m_context(std::move(context)) {}

AuthClient::~AuthClient() {
    if (m_pendingCallbackTask) {
        m_pendingCallbackTask->cancel();
    }
    if (m_refreshInFlight) {
        m_refreshInFlight->cancel.cancel();
    }
    m_lifetime.cancel();
}

std::shared_ptr<HttpSession> AuthClient::makeAuthSession(Clock& clock) {
    HttpSessionOptions options;
    options.idleTimeout = std::chrono::seconds(15);
    options.exchangeTimeout = std::chrono::seconds(30);
    options.redirects = RedirectPolicy::sameOrigin;
    return std::make_shared<HttpSession>(options, clock);
}

void AuthClient::invalidate() {
    ++m_generation;
    if (m_refreshInFlight) {
        m_refreshInFlight->cancel.cancel();
        m_refreshInFlight.reset();
    }
}

QUrl AuthClient::identityURL(const QString& path) const {
    return QUrl(m_context.config.apiBase + path, QUrl::StrictMode);
}

void AuthClient::appendClientSecret(FormFields& form) const {
    if (!m_context.config.clientSecret.isEmpty()) {
        form.append({QStringLiteral("client_secret"), m_context.config.clientSecret});
    }
}

FormFields AuthClient::authorizationCodeForm(const QString& code, const QString& verifier) const {
    FormFields form{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("client_id"), m_context.config.clientId},
        {QStringLiteral("redirect_uri"), m_context.config.redirectURI},
    };
    appendClientSecret(form);
    return form;
}

FormFields AuthClient::refreshForm(const QString& refreshToken) const {
    FormFields form{
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("client_id"), m_context.config.clientId},
    };
    appendClientSecret(form);
    return form;
}

// --- sign-in -------------------------------------------------------------------

QCoro::Task<SignInPreparation> AuthClient::prepareSignIn() {
    QPointer<AuthClient> self(this);
    const PkceValues values = PkceValues::make(m_context.random);
    const QUrl authorizeURL = buildAuthorizeURL(AuthorizeRequest{
        m_context.config.apiBase, m_context.config.clientId, m_context.config.redirectURI, m_context.config.scopes,
        values.challenge, values.state, values.nonce});
    if (!authorizeURL.isValid()) {
        throw SignInPreparationError(SignInPreparationError::Case::invalidAuthorizeURL);
    }

    if (m_pendingCallbackTask) {
        CallbackTask previous = *m_pendingCallbackTask;
        m_pendingCallbackTask.reset();
        previous.cancel();
        try {
            co_await previous.result();
        } catch (...) {
            // The earlier wait's outcome no longer matters; it only had to end.
        }
        if (!self) {
            throw CancelledError();
        }
    }

    LoopbackOptions options;
    options.port = m_context.config.loopbackPort;
    options.timeout = m_context.config.loopbackTimeout;
    options.successBody = m_context.config.loopbackSuccessBody;
    options.clock = m_context.clock;
    CancellationSource cancel = CancellationSource::linkedTo(m_lifetime.token());
    CallbackTask wait(SharedTask<QUrl>(LoopbackCallbackListener::listenForCallback(options, cancel.token())), cancel);
    m_pendingCallbackTask = wait;
    co_return SignInPreparation{authorizeURL, values.state, values.verifier, wait};
}

QCoro::Task<QuillbornSession> AuthClient::awaitSignInCallback(SignInPreparation preparation) {
    QPointer<AuthClient> self(this);
    const std::uint64_t generation = m_generation;
    if (!preparation.callbackTask.isValid()) {
        throw AuthError::userCancelled();  // no wait was ever started for it
    }
    const QUrl redirect = co_await preparation.callbackTask.result();
    if (!self) {
        throw CancelledError();
    }
    const QString code = extractCode(redirect, preparation.state);
    co_return co_await completeSignIn(code, preparation.verifier, generation);
}

QCoro::Task<QuillbornSession> AuthClient::signIn() {
    QPointer<AuthClient> self(this);
    SignInPreparation preparation = co_await prepareSignIn();
    if (!self) {
        throw CancelledError();
    }
    if (!m_context.urlOpener || !m_context.urlOpener->open(preparation.authorizeURL)) {
        logger().error(QStringLiteral("signIn: the browser could not be opened"));
    }
    co_return co_await awaitSignInCallback(preparation);
}

QString AuthClient::extractCode(const QUrl& redirect, const QString& expectedState) {
    if (!redirect.isValid() || !redirect.hasQuery()) {
        throw AuthError::missingCode();
    }
    const QUrlQuery query(redirect);
    const auto firstValue = [&query](const QString& name) -> std::optional<QString> {
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    };
    const std::optional<QString> state = firstValue(QStringLiteral("state"));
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
    QPointer<AuthClient> self(this);
    const TokenResponse tokens =
        co_await postTokenRequest(authorizationCodeForm(code, verifier), true, m_lifetime.token());
    if (!self) {
        throw CancelledError();
    }
    const UserInfoResponse info = co_await fetchUserInfo(tokens.accessToken);
    if (!self) {
        throw CancelledError();
    }
    if (m_generation != generation) {
        throw AuthError::sessionSuperseded();
    }

    const TokenKeys keys{info.sub};
    const std::uint64_t writer = m_nextWriter++;
    const QString apiURL = info.resolvedAPIURL(m_context.config.apiBase);
    saveItem(keys.accessToken(), tokens.accessToken, writer);
    if (tokens.refreshToken) {
        saveItem(keys.refreshToken(), *tokens.refreshToken, writer);
    }
    saveItem(keys.apiURL(), apiURL, writer);

    const std::optional<QString> username = co_await fetchAccountUsername(tokens.accessToken, apiURL);
    if (!self) {
        throw CancelledError();
    }
    if (m_generation != generation) {
        withdrawItems(keys, writer);
        throw AuthError::sessionSuperseded();
    }
    if (username) {
        saveItem(keys.username(), *username, writer);
    }
    if (!m_context.defaults->setText(activeSubKey, info.sub)) {
        logger().error(QStringLiteral("completeSignIn: could not record the active account; it will not be restored"));
    }

    std::optional<QDateTime> expiry;
    if (tokens.expiresIn) {
        expiry = m_context.clock->now().addSecs(*tokens.expiresIn);
    }
    QuillbornSession session{info.sub, apiURL, tokens.accessToken, expiry};
    invalidate();
    m_currentSession = session;
    logger().notice(QStringLiteral("Signed in: sub=%1"), {info.sub});
    co_return session;
}

// --- keychain bookkeeping ---------------------------------------------------

void AuthClient::saveItem(const QString& name, const QString& value, std::uint64_t writer) {
    m_keychain->save(value, name);
    m_itemWriter[name] = writer;
}

void AuthClient::claimItems(const TokenKeys& keys, std::uint64_t writer) {
    for (const QString& name : {keys.accessToken(), keys.refreshToken(), keys.apiURL(), keys.username()}) {
        m_itemWriter[name] = writer;
    }
}

void AuthClient::withdrawItems(const TokenKeys& keys, std::uint64_t writer) {
    for (const QString& name : {keys.accessToken(), keys.refreshToken(), keys.apiURL(), keys.username()}) {
        const auto it = m_itemWriter.find(name);
        if (it == m_itemWriter.end() || it->second != writer) {
            continue;  // not written by us, or taken over by a newer sign-in or restore
        }
        m_itemWriter.erase(it);
        try {
            m_keychain->remove(name);
        } catch (const KeychainError&) {
            // Teardown ignores its own failures.
        }
    }
}

// --- requests ------------------------------------------------------------------

QCoro::Task<HttpResponse> AuthClient::sendOnce(HttpRequest request, CancellationToken cancel) {
    std::shared_ptr<HttpSession> http = m_http;  // outlives this client if need be
    const HttpStreamHandlers noStreaming;  // named: see HttpSession::send
    co_return co_await http->send(std::move(request), cancel, noStreaming);
}

QCoro::Task<HttpResponse> AuthClient::sendWithTransientRetry(HttpRequest request, CancellationToken cancel) {
    std::shared_ptr<HttpSession> http = m_http;
    Clock* clock = m_context.clock;
    const HttpStreamHandlers noStreaming;  // named: see HttpSession::send
    try {
        co_return co_await http->send(request, cancel, noStreaming);
    } catch (const HttpError& error) {
        if (!isTransient(error)) {
            throw;
        }
    }
    co_await clock->sleep(transientRetryPause, cancel);
    co_return co_await http->send(request, cancel, noStreaming);
}

QCoro::Task<TokenResponse> AuthClient::postTokenRequest(FormFields form, bool retryTransient, CancellationToken cancel) {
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

QCoro::Task<UserInfoResponse> AuthClient::fetchUserInfo(QString accessToken) {
    HttpRequest request;
    request.url = identityURL(QStringLiteral("/identity/core/connect/userinfo"));
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setHeader("Accept", "application/json");
    if (!request.url.isValid()) {
        throw AuthError::userInfoFailed(0, QStringLiteral("Invalid userinfo endpoint URL"));
    }
    const HttpResponse response = co_await sendWithTransientRetry(request, m_lifetime.token());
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
        response = co_await sendWithTransientRetry(request, m_lifetime.token());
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
