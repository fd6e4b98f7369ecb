// AuthClient: session restore, token refresh and sign-out.

#include "auth/auth_client.h"

#include "auth/keychain_error.h"
#include "core/json.h"
#include "core/log.h"

namespace quillborn {
namespace {

const log::Logger& logger() {
    static const log::Logger instance{QStringLiteral("se.quillborn.QuillbornBackup"), QStringLiteral("AuthClient")};
    return instance;
}

}  // namespace

std::optional<QuillbornSession> AuthClient::loadPersistedSession() {
    const std::optional<QString> sub = m_context.defaults->text(activeSubKey);
    if (!sub || sub->isEmpty()) {
        return std::nullopt;
    }
    const TokenKeys keys{*sub};
    QString accessToken;
    QString apiURL;
    try {
        accessToken = m_keychain->load(keys.accessToken());
        apiURL = m_keychain->load(keys.apiURL());
    } catch (const KeychainError&) {
        return std::nullopt;
    }
    QuillbornSession session{*sub, apiURL, accessToken, std::nullopt};
    invalidate();
    // The restored session owns these items now; an older sign-in of the
    // same account that is still running must leave them alone.
    claimItems(keys, m_nextWriter++);
    m_currentSession = session;
    return session;
}

QCoro::Task<QuillbornSession> AuthClient::refreshIfNeeded() {
    QPointer<AuthClient> self(this);
    if (m_refreshInFlight && m_refreshInFlight->generation == m_generation) {
        const SharedTask<QuillbornSession> joined = m_refreshInFlight->task;
        const CancellationToken noCancel;
        co_return co_await joined.result(noCancel);
    }
    if (!m_currentSession) {
        throw AuthError::noActiveSession();
    }
    const std::uint64_t generation = m_generation;
    const QuillbornSession copy = *m_currentSession;
    CancellationSource cancel = CancellationSource::linkedTo(m_lifetime.token());
    SharedTask<QuillbornSession> task(runRefresh(copy, generation, cancel.token()));
    m_refreshInFlight = RefreshInFlight{generation, task, cancel};

    std::exception_ptr failure;
    std::optional<QuillbornSession> result;
    try {
        const CancellationToken noCancel;
        result = co_await task.result(noCancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && m_refreshInFlight && m_refreshInFlight->generation == generation) {
        m_refreshInFlight.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *result;
}

QCoro::Task<QuillbornSession> AuthClient::runRefresh(QuillbornSession session, std::uint64_t generation,
                                                     CancellationToken cancel) {
    QPointer<AuthClient> self(this);
    try {
        co_return co_await performRefresh(session, generation, cancel);
    } catch (const AuthError& error) {
        if (error.kind() != AuthError::Case::tokenExchangeFailed ||
            !isPermanentRejection(error.statusCode(), error.body().toUtf8())) {
            throw;
        }
        if (self) {
            logger().error(QStringLiteral("Refresh token rejected permanently (status %1); clearing the session"),
                           {log::pub(error.statusCode())});
            clearSession(session.sub);
        }
        throw AuthError::sessionRevoked(error.statusCode(), error.body());
    }
}

QCoro::Task<QuillbornSession> AuthClient::performRefresh(QuillbornSession session, std::uint64_t generation,
                                                         CancellationToken cancel) {
    QPointer<AuthClient> self(this);
    const TokenKeys keys{session.sub};
    const QString storedRefreshToken = m_keychain->load(keys.refreshToken());

    TokenResponse tokens;
    try {
        tokens = co_await postTokenRequest(refreshForm(storedRefreshToken), false, cancel);
    } catch (...) {
        if (!self || m_generation != generation) {
            throw AuthError::sessionSuperseded();
        }
        throw;
    }
    if (!self || m_generation != generation) {
        throw AuthError::sessionSuperseded();
    }

    const std::uint64_t writer = m_nextWriter++;
    if (tokens.refreshToken && *tokens.refreshToken != storedRefreshToken) {
        saveItem(keys.refreshToken(), *tokens.refreshToken, writer);
    }
    saveItem(keys.accessToken(), tokens.accessToken, writer);
    std::optional<QDateTime> expiry;
    if (tokens.expiresIn) {
        expiry = m_context.clock->now().addSecs(*tokens.expiresIn);
    }
    QuillbornSession refreshed{session.sub, session.apiURL, tokens.accessToken, expiry};
    m_currentSession = refreshed;
    co_return refreshed;
}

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

void AuthClient::clearSession(const QString& sub) {
    invalidate();
    const TokenKeys keys{sub};
    for (const QString& name : {keys.accessToken(), keys.refreshToken(), keys.apiURL(), keys.username()}) {
        m_itemWriter.erase(name);
        try {
            m_keychain->remove(name);
        } catch (const KeychainError&) {
            // The session is gone either way.
        }
    }
    m_context.defaults->remove(activeSubKey);
    m_currentSession.reset();
}

SignOutOutcome AuthClient::signOut() {
    if (m_pendingCallbackTask) {
        m_pendingCallbackTask->cancel();
        m_pendingCallbackTask.reset();
    }
    SignOutOutcome outcome;
    if (!m_currentSession) {
        invalidate();
        return outcome;
    }
    const TokenKeys keys{m_currentSession->sub};
    invalidate();
    for (const QString& name : {keys.accessToken(), keys.refreshToken(), keys.apiURL(), keys.username()}) {
        m_itemWriter.erase(name);
        try {
            m_keychain->remove(name);
        } catch (const KeychainError& error) {
            outcome.cleanupFailures.append(name + QStringLiteral(": ") + error.description());
        }
    }
    m_context.defaults->remove(activeSubKey);
    m_currentSession.reset();
    return outcome;
}

}  // namespace quillborn
