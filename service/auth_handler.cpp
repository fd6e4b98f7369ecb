/*
 * Moves the service between signed out and signed in. Sign-in, refresh and the restore at first
 * access await the client, then install the outcome with setCurrentSession and report it with
 * publishCurrentState; sign-in and refresh go through adoptSession, which compares their result
 * with what the client holds by then. The handler can be destroyed during an await, so a QPointer
 * taken beforehand tells afterwards whether members may still be touched.
 */
#include "service/auth_handler.h"

#include "core/cancellation.h"
#include "core/shared_task.h"
#include "service/error_text.h"
#include "service/service_log.h"

namespace quillborn {

AuthHandler::AuthHandler(std::shared_ptr<AuthClient> client, std::shared_ptr<KeychainStoring> keychain, QObject* parent)
    : QObject(parent), log_(serviceLogger("AuthHandler")), client_(std::move(client)), keychain_(std::move(keychain)) {}

AuthHandler::~AuthHandler() = default;

// Counts a change even when the same session is set again, so a publishCurrentState that is still
// waiting gives way to the one that follows this call.
void AuthHandler::setCurrentSession(std::optional<QuillbornSession> session) {
    currentSession_ = std::move(session);
    ++sessionChanges_;
    if (sharedSnapshot_) {
        sharedSnapshot_->setSession(currentSession_);
    }
}

QCoro::Task<AuthStateDTO> AuthHandler::makeStateDTO() {
    if (!currentSession_) {
        co_return AuthStateDTO{.kind = AuthStateDTO::Kind::signedOut};
    }
    // Only locals from here on: the handler may go while the keychain answers.
    const std::shared_ptr<KeychainStoring> keychain = keychain_;
    // Copied before the await; currentSession_ may be replaced or destroyed while the user name
    // loads.
    AuthStateDTO state{.kind = AuthStateDTO::Kind::signedIn,
                       .sub = currentSession_->sub,
                       .apiURL = currentSession_->apiURL,
                       .tokenExpiry = currentSession_->accessTokenExpiry};
    const QString usernameKey = TokenKeys{currentSession_->sub}.username();
    try {
        state.username = co_await keychain->load(usernameKey);
    } catch (const std::exception&) {
        // No user name: the record simply has none.
    }
    co_return state;
}

void AuthHandler::publish(const AuthStateDTO& state) {
    if (stateChangedHandler) {
        stateChangedHandler(state);
    }
}

QCoro::Task<void> AuthHandler::publishCurrentState() {
    QPointer<AuthHandler> self(this);
    // Example: the count is 4 when the read starts and a sign-out makes it 5 meanwhile; the
    // signed-in state is then dropped and the sign-out's own call reports.
    const quint64 change = sessionChanges_;
    const AuthStateDTO state = co_await makeStateDTO();
    // A change made while the user name was read publishes its own state;
    // this one is stale by then.
    if (!self || change != sessionChanges_) {
        co_return;
    }
    publish(state);
}

QCoro::Task<void> AuthHandler::bootstrapIfNeeded() {
    if (bootstrapped_) {
        co_return;
    }
    // Set before the load is awaited, because a second caller can enter while it is suspended; set
    // afterwards, both would load and restore.
    bootstrapped_ = true;
    QPointer<AuthHandler> self(this);
    // The local pointer keeps the client alive through the load even if the handler goes.
    const std::shared_ptr<AuthClient> client = client_;
    std::optional<QuillbornSession> restored = co_await client->loadPersistedSession();
    if (!restored || !self) {
        co_return;
    }
    log_.info("Restored session at first access: sub=%1", {restored->sub});
    setCurrentSession(restored);
    co_await publishCurrentState();
}

QCoro::Task<AuthStateDTO> AuthHandler::currentState() {
    QPointer<AuthHandler> self(this);
    co_await bootstrapIfNeeded();
    if (!self) {
        co_return AuthStateDTO{.kind = AuthStateDTO::Kind::signedOut};
    }
    const AuthStateDTO state = co_await makeStateDTO();
    co_return state;
}

// Answers with the URL as soon as it is prepared. The redirect is awaited by completeSignIn,
// started detached, and its result reaches the application through stateChangedHandler.
QCoro::Task<EngineResponse> AuthHandler::startSignIn() {
    QPointer<AuthHandler> self(this);
    co_await bootstrapIfNeeded();
    SignInPreparation preparation;
    try {
        preparation = co_await client_->prepareSignIn();
    } catch (const std::exception& error) {
        const QString text = errorText(error);
        if (self) {
            log_.error("prepareSignIn failed: %1", {text});
        }
        co_return EngineResponse::failure(QStringLiteral("prepareSignIn failed: ") + text);
    }
    if (!self) {
        co_return EngineResponse::failure(QStringLiteral("prepareSignIn failed: the service is stopping"));
    }
    const quint64 attempt = ++signInAttempt_;
    const QString url = preparation.authorizeURL.toString(QUrl::FullyEncoded);
    fireAndForget(completeSignIn(preparation, attempt), log_, QStringLiteral("sign-in completion"));
    co_return response::OpenAuthURL{.url = url};
}

QCoro::Task<void> AuthHandler::completeSignIn(SignInPreparation preparation, quint64 attempt) {
    QPointer<AuthHandler> self(this);
    std::exception_ptr failure;
    try {
        QuillbornSession session = co_await client_->awaitSignInCallback(preparation);
        if (!self) {
            co_return;
        }
        log_.info("Sign-in complete: sub=%1", {session.sub});
        // No extra snapshot is passed, since setCurrentSession writes the shared one if it is set.
        // If the client's session has changed in the meantime this throws sessionSuperseded, which
        // is logged below.
        co_await adoptSession(session, nullptr);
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
        // When adoptSession threw this, it had already published the newer state; an error state
        // now would replace it in the application.
        if (error.kind() == AuthError::Case::sessionSuperseded) {
            log_.notice("Sign-in superseded by sign-out/another sign-in; result discarded");
            co_return;
        }
        // A newer startSignIn cancels this wait; the listener reports that
        // as userCancelled, which here means abandoned rather than failed.
        if (error.kind() == AuthError::Case::userCancelled && attempt != signInAttempt_) {
            log_.notice("Sign-in abandoned (listener cancelled)");
            co_return;
        }
        // userCancelled also arrives here while this attempt is still the latest, for example
        // attempt 2 with signInAttempt_ at 2, and is published as an error. Attempt 1 would have
        // left above.
        log_.error("Sign-in callback failed: %1", {error.description()});
        publish(AuthStateDTO{.kind = AuthStateDTO::Kind::error, .errorMessage = error.description()});
    } catch (const CancelledError&) {
        log_.notice("Sign-in abandoned (listener cancelled)");
    } catch (const std::exception& error) {
        const QString text = errorText(error);
        log_.error("Sign-in callback failed: %1", {text});
        publish(AuthStateDTO{.kind = AuthStateDTO::Kind::error, .errorMessage = text});
    }
}

QCoro::Task<void> AuthHandler::adoptSession(QuillbornSession session, SessionSnapshotDaemon* snapshot) {
    const std::optional<QuillbornSession>& held = client_->currentSession();
    if (held && held->sub == session.sub && held->accessToken == session.accessToken) {
        setCurrentSession(session);
        if (snapshot) {
            snapshot->setSession(session);
        }
        co_await publishCurrentState();
        co_return;
    }
    // Empty when the client was signed out meanwhile, which signs the handler out too; if the
    // client holds another account, that one is installed. Copied, because held is a reference
    // into the client.
    const std::optional<QuillbornSession> newer = held;
    setCurrentSession(newer);
    if (snapshot) {
        snapshot->setSession(newer);
    }
    // Published before the throw, so callers need only drop their own result.
    co_await publishCurrentState();
    throw AuthError::sessionSuperseded();
}

QCoro::Task<EngineResponse> AuthHandler::signOut() {
    QPointer<AuthHandler> self(this);
    co_await bootstrapIfNeeded();
    if (!self) {
        co_return response::Ok{};
    }
    // The service counts as signed out from here, before the client's own sign-out is awaited;
    // AccountApiFactory::makeClient returns null meanwhile.
    setCurrentSession(std::nullopt);
    co_await publishCurrentState();
    if (!self) {
        co_return response::Ok{};
    }
    const std::shared_ptr<AuthClient> client = client_;
    const SignOutOutcome outcome = co_await client->signOut();
    if (!self) {
        co_return response::Ok{};
    }
    // Cleanup failures are logged but don't change the answer, since the session is already gone
    // from the service.
    if (outcome.isClean()) {
        log_.info("Signed out");
    } else {
        log_.error("Signed out with keychain cleanup failures: %1",
                   {log::pub(outcome.cleanupFailures.join(QStringLiteral("; ")))});
    }
    co_return response::Ok{};
}

// Refreshes through the client and adopts the result, or throws. A snapshot given here is updated
// besides the shared one, so a caller that repeats its request from that snapshot finds the new
// token.
QCoro::Task<QuillbornSession> AuthHandler::performRefresh(SessionSnapshotDaemon* snapshot) {
    QPointer<AuthHandler> self(this);
    const std::shared_ptr<AuthClient> client = client_;
    std::optional<QuillbornSession> refreshed;
    std::exception_ptr failure;
    bool revoked = false;
    try {
        refreshed = co_await client->refreshIfNeeded();
    } catch (const AuthError& error) {
        // Kept for later because co_await is not allowed inside a catch handler, and signing out
        // after a revocation has to await. Exceptions other than AuthError pass straight through.
        failure = std::current_exception();
        revoked = error.kind() == AuthError::Case::sessionRevoked;
    }
    if (failure) {
        if (self && revoked) {
            co_await handleSessionRevoked(snapshot);
        }
        // Rethrown after the sign-out, so callers learn of the revocation when the handler's
        // session has already been dealt with.
        std::rethrow_exception(failure);
    }
    if (!self) {
        throw CancelledError();
    }
    co_await adoptSession(*refreshed, snapshot);
    QuillbornSession session = *refreshed;
    co_return session;
}

QCoro::Task<void> AuthHandler::handleSessionRevoked(SessionSnapshotDaemon* snapshot) {
    if (client_->currentSession()) {
        co_return;  // a newer sign-in owns the client
    }
    setCurrentSession(std::nullopt);
    if (snapshot) {
        snapshot->setSession(std::nullopt);
    }
    co_await publishCurrentState();
}

// While the handler lives, three outcomes answer with the current state: a refresh, a revocation,
// and a result superseded by a newer session. Other AuthErrors and standard exceptions answer with
// a failure carrying their text.
QCoro::Task<EngineResponse> AuthHandler::refreshToken() {
    QPointer<AuthHandler> self(this);
    co_await bootstrapIfNeeded();
    std::exception_ptr failure;
    try {
        const QuillbornSession session = co_await performRefresh(nullptr);
        if (self) {
            log_.info("Token refreshed: sub=%1", {session.sub});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const AuthError& error) {
            if (!self) {
                throw;
            }
            if (error.kind() == AuthError::Case::sessionRevoked) {
                log_.error("Refresh-token permanently rejected (HTTP %1): %2",
                           {log::pub(error.statusCode()), log::pub(error.body())});
            } else if (error.kind() == AuthError::Case::sessionSuperseded) {
                log_.notice("Manual token refresh superseded by sign-out/sign-in; result discarded");
            } else {
                log_.error("Token refresh failed: %1", {error.description()});
                co_return EngineResponse::failure(QStringLiteral("Refresh failed: ") + error.description());
            }
        } catch (const std::exception& error) {
            const QString text = errorText(error);
            log_.error("Token refresh failed: %1", {text});
            co_return EngineResponse::failure(QStringLiteral("Refresh failed: ") + text);
        }
    }
    if (!self) {
        throw CancelledError();
    }
    const AuthStateDTO state = co_await makeStateDTO();
    co_return response::AuthState{state};
}

// Unlike refreshToken, this passes failures on, because a normal return tells the caller that a
// new token is there to use. A revocation is the one failure logged here.
QCoro::Task<void> AuthHandler::refreshAfterUnauthorized(SessionSnapshotDaemon* snapshot) {
    QPointer<AuthHandler> self(this);
    co_await bootstrapIfNeeded();
    if (!self) {
        throw CancelledError();
    }
    try {
        const QuillbornSession session = co_await performRefresh(snapshot);
        if (self) {
            log_.info("Token refreshed (auto): sub=%1", {session.sub});
        }
    } catch (const AuthError& error) {
        if (self && error.kind() == AuthError::Case::sessionRevoked) {
            log_.error("Refresh-token permanently rejected (HTTP %1) — clearing session: %2",
                       {log::pub(error.statusCode()), log::pub(error.body())});
        }
        throw;
    }
}

}  // namespace quillborn
