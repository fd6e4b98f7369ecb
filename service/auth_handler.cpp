#include "service/auth_handler.h"

#include "core/cancellation.h"
#include "core/shared_task.h"
#include "service/error_text.h"
#include "service/service_log.h"

namespace quillborn {

AuthHandler::AuthHandler(std::unique_ptr<AuthClient> client, std::shared_ptr<KeychainStoring> keychain,
                         QObject* parent)
    : QObject(parent), m_log(serviceLogger("AuthHandler")), m_client(std::move(client)), m_keychain(std::move(keychain)) {}

AuthHandler::~AuthHandler() = default;

void AuthHandler::setCurrentSession(std::optional<QuillbornSession> session) {
    m_currentSession = std::move(session);
    if (m_sharedSnapshot) {
        m_sharedSnapshot->setSession(m_currentSession);
    }
}

AuthStateDTO AuthHandler::makeStateDTO() const {
    if (!m_currentSession) {
        return AuthStateDTO{.kind = AuthStateDTO::Kind::signedOut};
    }
    AuthStateDTO state{.kind = AuthStateDTO::Kind::signedIn,
                       .sub = m_currentSession->sub,
                       .apiURL = m_currentSession->apiURL,
                       .tokenExpiry = m_currentSession->accessTokenExpiry};
    try {
        state.username = m_keychain->load(TokenKeys{m_currentSession->sub}.username());
    } catch (const std::exception&) {
        // No user name: the record simply has none.
    }
    return state;
}

void AuthHandler::publish(const AuthStateDTO& state) {
    if (stateChangedHandler) {
        stateChangedHandler(state);
    }
}

QCoro::Task<void> AuthHandler::bootstrapIfNeeded() {
    if (m_bootstrapped) {
        co_return;
    }
    m_bootstrapped = true;
    std::optional<QuillbornSession> restored = m_client->loadPersistedSession();
    if (!restored) {
        co_return;
    }
    m_log.info("Restored session at first access: sub=%1", {restored->sub});
    setCurrentSession(restored);
    publish(makeStateDTO());
}

QCoro::Task<AuthStateDTO> AuthHandler::currentState() {
    co_await bootstrapIfNeeded();
    co_return makeStateDTO();
}

QCoro::Task<EngineResponse> AuthHandler::startSignIn() {
    QPointer<AuthHandler> self(this);
    co_await bootstrapIfNeeded();
    SignInPreparation preparation;
    try {
        preparation = co_await m_client->prepareSignIn();
    } catch (const std::exception& error) {
        const QString text = errorText(error);
        if (self) {
            m_log.error("prepareSignIn failed: %1", {text});
        }
        co_return EngineResponse::failure(QStringLiteral("prepareSignIn failed: ") + text);
    }
    if (!self) {
        co_return EngineResponse::failure(QStringLiteral("prepareSignIn failed: the service is stopping"));
    }
    const quint64 attempt = ++m_signInAttempt;
    const QString url = preparation.authorizeURL.toString(QUrl::FullyEncoded);
    fireAndForget(completeSignIn(preparation, attempt), m_log, QStringLiteral("sign-in completion"));
    co_return response::OpenAuthURL{.url = url};
}

QCoro::Task<void> AuthHandler::completeSignIn(SignInPreparation preparation, quint64 attempt) {
    QPointer<AuthHandler> self(this);
    std::exception_ptr failure;
    try {
        QuillbornSession session = co_await m_client->awaitSignInCallback(preparation);
        if (!self) {
            co_return;
        }
        m_log.info("Sign-in complete: sub=%1", {session.sub});
        adoptSession(session, nullptr);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError& error) {
        if (error.kind() == AuthError::Case::sessionSuperseded) {
            m_log.notice("Sign-in superseded by sign-out/another sign-in; result discarded");
            co_return;
        }
        // A newer startSignIn cancels this wait; the listener reports that
        // as userCancelled, which here means abandoned rather than failed.
        if (error.kind() == AuthError::Case::userCancelled && attempt != m_signInAttempt) {
            m_log.notice("Sign-in abandoned (listener cancelled)");
            co_return;
        }
        m_log.error("Sign-in callback failed: %1", {error.description()});
        publish(AuthStateDTO{.kind = AuthStateDTO::Kind::error, .errorMessage = error.description()});
    } catch (const CancelledError&) {
        m_log.notice("Sign-in abandoned (listener cancelled)");
    } catch (const std::exception& error) {
        const QString text = errorText(error);
        m_log.error("Sign-in callback failed: %1", {text});
        publish(AuthStateDTO{.kind = AuthStateDTO::Kind::error, .errorMessage = text});
    }
}

void AuthHandler::adoptSession(const QuillbornSession& session, SessionSnapshotDaemon* snapshot) {
    const std::optional<QuillbornSession>& held = m_client->currentSession();
    if (held && held->sub == session.sub && held->accessToken == session.accessToken) {
        setCurrentSession(session);
        if (snapshot) {
            snapshot->setSession(session);
        }
        publish(makeStateDTO());
        return;
    }
    const std::optional<QuillbornSession> newer = held;
    setCurrentSession(newer);
    if (snapshot) {
        snapshot->setSession(newer);
    }
    publish(makeStateDTO());
    throw AuthError::sessionSuperseded();
}

QCoro::Task<EngineResponse> AuthHandler::signOut() {
    QPointer<AuthHandler> self(this);
    co_await bootstrapIfNeeded();
    setCurrentSession(std::nullopt);
    publish(makeStateDTO());
    if (!self) {
        co_return response::Ok{};
    }
    const SignOutOutcome outcome = m_client->signOut();
    if (outcome.isClean()) {
        m_log.info("Signed out");
    } else {
        m_log.error("Signed out with keychain cleanup failures: %1",
                    {log::pub(outcome.cleanupFailures.join(QStringLiteral("; ")))});
    }
    co_return response::Ok{};
}

QCoro::Task<QuillbornSession> AuthHandler::performRefresh(SessionSnapshotDaemon* snapshot) {
    QPointer<AuthHandler> self(this);
    std::optional<QuillbornSession> refreshed;
    try {
        refreshed = co_await m_client->refreshIfNeeded();
    } catch (const AuthError& error) {
        if (self && error.kind() == AuthError::Case::sessionRevoked) {
            handleSessionRevoked(snapshot);
        }
        throw;
    }
    if (!self) {
        throw CancelledError();
    }
    adoptSession(*refreshed, snapshot);
    QuillbornSession session = *refreshed;
    co_return session;
}

void AuthHandler::handleSessionRevoked(SessionSnapshotDaemon* snapshot) {
    if (m_client->currentSession()) {
        return;  // a newer sign-in owns the client
    }
    setCurrentSession(std::nullopt);
    if (snapshot) {
        snapshot->setSession(std::nullopt);
    }
    publish(makeStateDTO());
}

QCoro::Task<EngineResponse> AuthHandler::refreshToken() {
    QPointer<AuthHandler> self(this);
    co_await bootstrapIfNeeded();
    try {
        const QuillbornSession session = co_await performRefresh(nullptr);
        m_log.info("Token refreshed: sub=%1", {session.sub});
        co_return response::AuthState{makeStateDTO()};
    } catch (const AuthError& error) {
        if (!self) {
            throw;
        }
        if (error.kind() == AuthError::Case::sessionRevoked) {
            m_log.error("Refresh-token permanently rejected (HTTP %1): %2",
                        {log::pub(error.statusCode()), log::pub(error.body())});
            co_return response::AuthState{makeStateDTO()};
        }
        if (error.kind() == AuthError::Case::sessionSuperseded) {
            m_log.notice("Manual token refresh superseded by sign-out/sign-in; result discarded");
            co_return response::AuthState{makeStateDTO()};
        }
        m_log.error("Token refresh failed: %1", {error.description()});
        co_return EngineResponse::failure(QStringLiteral("Refresh failed: ") + error.description());
    } catch (const std::exception& error) {
        const QString text = errorText(error);
        m_log.error("Token refresh failed: %1", {text});
        co_return EngineResponse::failure(QStringLiteral("Refresh failed: ") + text);
    }
}

QCoro::Task<void> AuthHandler::refreshAfterUnauthorized(SessionSnapshotDaemon* snapshot) {
    co_await bootstrapIfNeeded();
    try {
        const QuillbornSession session = co_await performRefresh(snapshot);
        m_log.info("Token refreshed (auto): sub=%1", {session.sub});
    } catch (const AuthError& error) {
        if (error.kind() == AuthError::Case::sessionRevoked) {
            m_log.error("Refresh-token permanently rejected (HTTP %1) — clearing session: %2",
                        {log::pub(error.statusCode()), log::pub(error.body())});
        }
        throw;
    }
}

}  // namespace quillborn
