// AuthClient: session restore, token refresh and sign-out.

#include "auth/auth_client.h"
#include "auth/keychain_error.h"
#include "core/json.h"
#include "core/log.h"

namespace quillborn {
namespace {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("AuthClient")};
    return instance;
}

}  // namespace

// Rebuilds the session from the sub in the defaults and two keychain items, then makes it current.
// Returns nullopt and leaves the state alone when no sub is stored, when either item fails to
// load, or when generation_ moved during the loads.
QCoro::Task<std::optional<QuillbornSession>> AuthClient::loadPersistedSession() {
    // Keeps the client alive across the waits below, as in the other coroutines here; it must
    // already be owned by a shared_ptr.
    const std::shared_ptr<AuthClient> self = shared_from_this();
    const std::optional<QString> sub = context_.defaults->text(activeSubKey);
    if (!sub || sub->isEmpty()) {
        co_return std::nullopt;
    }
    const TokenKeys keys{*sub};
    const std::uint64_t generation = generation_;
    QString accessToken;
    QString apiURL;
    try {
        // Named first: g++ 12 mishandles temporaries passed to a coroutine
        // inside a co_await expression.
        const QString accessTokenItem = keys.accessToken();
        const QString apiURLItem = keys.apiURL();
        accessToken = co_await keychain_->load(accessTokenItem);
        apiURL = co_await keychain_->load(apiURLItem);
    } catch (const KeychainError&) {
        co_return std::nullopt;
    }
    if (generation_ != generation) {
        // A sign-in, sign-out or another restore ended meanwhile; it decides.
        co_return std::nullopt;
    }
    // The expiry is not read back, so a restored session has none until a refresh supplies it.
    QuillbornSession session{*sub, apiURL, accessToken, std::nullopt};
    invalidate();
    // The restored session owns these items now; an older sign-in of the
    // same account that is still running must leave them alone.
    claimItems(keys, nextWriter_++);
    currentSession_ = session;
    co_return session;
}

// Callers of one generation share a single refresh: the first starts runRefresh, later ones wait
// for the same task. The expiry is not consulted here.
QCoro::Task<QuillbornSession> AuthClient::refreshIfNeeded() {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    if (refreshInFlight_ && refreshInFlight_->generation == generation_) {
        const SharedTask<QuillbornSession> joined = refreshInFlight_->task;
        const CancellationToken noCancel;
        co_return co_await joined.result(noCancel);
    }
    if (!currentSession_) {
        throw AuthError::noActiveSession();
    }
    const std::uint64_t generation = generation_;
    const QuillbornSession copy = *currentSession_;
    CancellationSource cancel = CancellationSource::linkedTo(lifetime_.token());
    SharedTask<QuillbornSession> task(runRefresh(copy, generation, cancel.token()));
    // Recorded before this coroutine suspends, so a caller arriving during the wait joins instead
    // of sending the refresh token a second time.
    refreshInFlight_ = RefreshInFlight{generation, task, cancel};

    std::exception_ptr failure;
    std::optional<QuillbornSession> result;
    try {
        const CancellationToken noCancel;
        result = co_await task.result(noCancel);
    } catch (...) {
        // Held back so that the entry below is removed after a failure too.
        failure = std::current_exception();
    }
    // A newer generation may have put its own refresh here meanwhile; that entry must stay.
    if (refreshInFlight_ && refreshInFlight_->generation == generation) {
        refreshInFlight_.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *result;
}

// Wraps performRefresh and turns a permanent rejection of the refresh token into a cleared session
// and sessionRevoked. Other errors pass through and the session is kept.
QCoro::Task<QuillbornSession> AuthClient::runRefresh(QuillbornSession session, std::uint64_t generation,
                                                     CancellationToken cancel) {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    std::optional<AuthError> revoked;
    try {
        co_return co_await performRefresh(session, generation, cancel);
    } catch (const AuthError& error) {
        if (error.kind() != AuthError::Case::tokenExchangeFailed
            || !isPermanentRejection(error.statusCode(), error.body().toUtf8())) {
            throw;
        }
        // co_await is not allowed in a catch handler, so the error is kept and the clearing
        // happens below.
        revoked = AuthError::sessionRevoked(error.statusCode(), error.body());
    }
    logger().error(QStringLiteral("Refresh token rejected permanently (status %1); clearing the session"),
                   {log::pub(revoked->statusCode())});
    const QString sub = session.sub;
    co_await clearSession(sub);
    throw *revoked;
}

// Trades the stored refresh token for new tokens, stores them, then makes the refreshed session
// current. generation_ is compared again after the load, the request and the saves, since the
// session may end during any of them.
QCoro::Task<QuillbornSession> AuthClient::performRefresh(QuillbornSession session, std::uint64_t generation,
                                                         CancellationToken cancel) {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    const TokenKeys keys{session.sub};
    const QString refreshTokenItem = keys.refreshToken();
    const QString accessTokenItem = keys.accessToken();
    const QString storedRefreshToken = co_await keychain_->load(refreshTokenItem);
    if (generation_ != generation) {
        throw AuthError::sessionSuperseded();
    }

    TokenResponse tokens;
    try {
        tokens = co_await postTokenRequest(refreshForm(storedRefreshToken), false, cancel);
    } catch (...) {
        // An ended session outranks the request's own error. Otherwise a late invalid_grant would
        // reach runRefresh as tokenExchangeFailed and clear whatever session is current by then.
        if (generation_ != generation) {
            throw AuthError::sessionSuperseded();
        }
        throw;
    }
    if (generation_ != generation) {
        throw AuthError::sessionSuperseded();
    }

    const std::uint64_t writer = nextWriter_++;
    // The reply may omit the refresh token or repeat the old one; the stored item then stays. A
    // new one is saved first, so if that save throws, the access token item is not touched.
    if (tokens.refreshToken && *tokens.refreshToken != storedRefreshToken) {
        const QString refreshToken = *tokens.refreshToken;
        co_await saveItem(refreshTokenItem, refreshToken, writer);
    }
    co_await saveItem(accessTokenItem, tokens.accessToken, writer);
    if (generation_ != generation) {
        // Ended while the tokens were being stored: take back what we wrote.
        co_await withdrawItems(keys, writer);
        throw AuthError::sessionSuperseded();
    }
    std::optional<QDateTime> expiry;
    if (tokens.expiresIn) {
        // With expires_in 3600 and the clock at 12:00:00 the expiry is 13:00:00.
        expiry = context_.clock->now().addSecs(*tokens.expiresIn);
    }
    QuillbornSession refreshed{session.sub, session.apiURL, tokens.accessToken, expiry};
    currentSession_ = refreshed;
    co_return refreshed;
}

// Status 400 with invalid_grant is permanent, 400 with another OAuth error is not. When the body
// does not decode, the status decides: 401 is permanent, 403 is not. A 503 is outside the range
// and leaves the session alone.
bool AuthClient::isPermanentRejection(int statusCode, const QByteArray& body) {
    if (statusCode < 400 || statusCode > 499) {
        return false;
    }
    try {
        return OAuthErrorResponse::decode(body).error == QLatin1String("invalid_grant");
    } catch (const json::DecodeError&) {
        return statusCode == 400 || statusCode == 401;
    }
}

// Drops the session and the active sub before the first wait, so code that runs during the
// deletions already finds no session.
QCoro::Task<void> AuthClient::clearSession(QString sub) {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    invalidate();
    context_.defaults->remove(activeSubKey);
    currentSession_.reset();
    // The session is gone either way; failed deletions are not reported.
    const TokenKeys keys{sub};
    co_await removeItems(keys, false);
}

// Cancels a sign-in still waiting for its redirect, then ends the session. With no session loaded,
// no keychain item is deleted and the outcome is empty.
QCoro::Task<SignOutOutcome> AuthClient::signOut() {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    if (pendingCallbackTask_) {
        pendingCallbackTask_->cancel();
        pendingCallbackTask_.reset();
    }
    if (!currentSession_) {
        invalidate();
        co_return SignOutOutcome{};
    }
    // Taken first, since the reset below destroys the sub it reads.
    const TokenKeys keys{currentSession_->sub};
    invalidate();
    context_.defaults->remove(activeSubKey);
    currentSession_.reset();
    co_return co_await removeItems(keys, true);
}

// A failed deletion does not stop the remaining ones.
QCoro::Task<SignOutOutcome> AuthClient::removeItems(TokenKeys keys, bool collectFailures) {
    const std::shared_ptr<AuthClient> self = shared_from_this();
    SignOutOutcome outcome;
    const QStringList itemNames = keys.all();
    // A loop of its own, so that the writer entries of all items are gone before the first
    // deletion suspends.
    for (const QString& name : itemNames) {
        itemWriter_.erase(name);
    }
    for (const QString& name : itemNames) {
        try {
            co_await keychain_->remove(name);
        } catch (const KeychainError& error) {
            if (collectFailures) {
                outcome.cleanupFailures.append(name + QStringLiteral(": ") + error.description());
            }
        }
    }
    co_return outcome;
}

}  // namespace quillborn
