#pragma once

// AuthClient signs the user in (OAuth 2 authorization code with PKCE through
// the browser and the loopback listener), restores the session at start,
// refreshes the access token and signs out. One instance per process, used
// on the main thread only.
//
// The generation counter: every completed sign-in, successful restore,
// sign-out and permanent rejection of the refresh token ends a generation
// (invalidate()). A sign-in or refresh notes its generation when it starts
// and compares it after each request; when it moved on, the operation writes
// nothing more and fails with AuthError::sessionSuperseded, so a result
// obtained for a replaced session never becomes current. Concurrent
// refreshes of one generation share one token request.
//
// Credentials live only in the keychain store; tokens are never logged, and
// a rejected token request's body is logged as a private value.
//
// Owned by std::shared_ptr (make it with std::make_shared): its coroutines
// keep it alive until they end. shutDown() ends the work in flight.

#include "api/http_session.h"
#include "api/quillborn_session.h"
#include "auth/auth_error.h"
#include "auth/auth_types.h"
#include "auth/identity_wire.h"
#include "auth/keychain_storing.h"
#include "auth/oauth_form.h"
#include "auth/pkce.h"
#include "core/clock.h"
#include "core/preferences.h"
#include "core/shared_task.h"

#include <QObject>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace quillborn {

namespace platform {
class UrlOpener;
}

struct AuthClientConfig {
    QString apiBase;  // identity service: scheme and host, no trailing slash
    QString clientId;
    QString clientSecret;  // sent only when not empty
    QString redirectURI = QStringLiteral("http://localhost:8080/callback");
    QStringList scopes{QStringLiteral("api4"), QStringLiteral("api4.settings"), QStringLiteral("openid"),
                       QStringLiteral("offline_access")};
    quint16 loopbackPort = 8080;  // must be the port of redirectURI
    std::chrono::nanoseconds loopbackTimeout = std::chrono::seconds(300);
    QString loopbackSuccessBody;  // the paragraph of the browser's success page
};

struct AuthClientContext {
    AuthClientConfig config;
    // The standard defaults of the process; holds "active.sub".
    std::shared_ptr<PreferencesStore> defaults;
    Clock* clock = nullptr;  // must outlive the client
    SecureRandomSource random = systemRandomSource();
    platform::UrlOpener* urlOpener = nullptr;  // only signIn() uses it
};

class AuthClient : public QObject, public std::enable_shared_from_this<AuthClient> {
    Q_OBJECT
public:
    static inline const QString activeSubKey = QStringLiteral("active.sub");
    // Pause before the one repeat of a transiently failed request.
    static constexpr std::chrono::milliseconds transientRetryPause{500};
    // The per-request limit; the session's 15 s idle and 30 s total limits
    // are tighter and act first.
    static constexpr std::chrono::seconds requestTimeout{60};

    AuthClient(std::shared_ptr<KeychainStoring> keychain, AuthClientContext context, std::shared_ptr<HttpSession> http);
    ~AuthClient() override;

    // Cancels the callback wait, a refresh and every request in flight; they
    // end with userCancelled, sessionSuperseded or CancelledError. For the
    // owner, before it lets the client go.
    void shutDown();

    // 15 s idle, 30 s total, redirects only within one origin.
    // The 30 s limit runs on `clock`.
    static std::shared_ptr<HttpSession> makeAuthSession(Clock& clock);

    const std::optional<QuillbornSession>& currentSession() const { return currentSession_; }
    const std::optional<QuillbornSession>& session() const { return currentSession_; }
    std::uint64_t generation() const { return generation_; }

    // --- sign-in
    // Throws SignInPreparationError; cancels (and waits out) an earlier wait.
    QCoro::Task<SignInPreparation> prepareSignIn();
    // Throws AuthError, KeychainError (a failed save, unwrapped) or a transport HttpError.
    QCoro::Task<QuillbornSession> awaitSignInCallback(SignInPreparation preparation);
    // prepareSignIn, open the browser through the URL opener, awaitSignInCallback.
    QCoro::Task<QuillbornSession> signIn();

    // --- session
    // Never fails: absent when nothing usable is stored.
    QCoro::Task<std::optional<QuillbornSession>> loadPersistedSession();
    QCoro::Task<QuillbornSession> refreshIfNeeded();
    // The session ends at once; the stored items are deleted before the
    // outcome is known.
    QCoro::Task<SignOutOutcome> signOut();

    // --- pieces, public for tests
    static QString extractCode(const QUrl& redirect, const QString& expectedState);
    static bool isPermanentRejection(int statusCode, const QByteArray& body);
    FormFields authorizationCodeForm(const QString& code, const QString& verifier) const;
    FormFields refreshForm(const QString& refreshToken) const;

private:
    struct RefreshInFlight {
        std::uint64_t generation;
        SharedTask<QuillbornSession> task;
        CancellationSource cancel;
    };

    void invalidate();
    QCoro::Task<QuillbornSession> completeSignIn(QString code, QString verifier, std::uint64_t generation);
    QCoro::Task<QuillbornSession> runRefresh(QuillbornSession session, std::uint64_t generation,
                                             CancellationToken cancel);
    QCoro::Task<QuillbornSession> performRefresh(QuillbornSession session, std::uint64_t generation,
                                                 CancellationToken cancel);
    QCoro::Task<void> clearSession(QString sub);
    QCoro::Task<SignOutOutcome> removeItems(TokenKeys keys, bool collectFailures);

    QCoro::Task<TokenResponse> postTokenRequest(FormFields form, bool retryTransient, CancellationToken cancel);
    QCoro::Task<UserInfoResponse> fetchUserInfo(QString accessToken);
    QCoro::Task<std::optional<QString>> fetchAccountUsername(QString accessToken, QString apiURL);
    QCoro::Task<HttpResponse> sendWithTransientRetry(HttpRequest request, CancellationToken cancel);
    QCoro::Task<HttpResponse> sendOnce(HttpRequest request, CancellationToken cancel);
    QUrl identityURL(const QString& path) const;
    void appendClientSecret(FormFields& form) const;

    // Saves an item and records which write owns it, so that a superseded
    // sign-in withdraws only items nobody has taken over since.
    QCoro::Task<void> saveItem(QString name, QString value, std::uint64_t writer);
    void claimItems(const TokenKeys& keys, std::uint64_t writer);
    QCoro::Task<void> withdrawItems(TokenKeys keys, std::uint64_t writer);

    std::shared_ptr<KeychainStoring> keychain_;
    std::shared_ptr<HttpSession> http_;
    AuthClientContext context_;
    std::optional<QuillbornSession> currentSession_;
    std::optional<RefreshInFlight> refreshInFlight_;
    std::uint64_t generation_ = 0;
    std::optional<CallbackTask> pendingCallbackTask_;
    std::map<QString, std::uint64_t> itemWriter_;  // item name -> the write that owns it
    std::uint64_t nextWriter_ = 1;
    CancellationSource lifetime_;  // cancelled by shutDown() and when the client dies
};

}  // namespace quillborn
