#pragma once

// The service's sign-in state. Holds the process's AuthClient and the session
// the service works with; the only place that session changes hands. Every
// change is mirrored into the shared snapshot and reported once through
// stateChangedHandler (which the service fans out to the other handlers and
// the application).
//
// Results that arrive after an await (a sign-in's redirect, a refresh) are
// adopted only while the client still holds the same subject and token;
// otherwise they are superseded and the client's newer state is published.
// The access token is refreshed only by refreshToken and after a 401.
//
// Main thread only.

#include "auth/auth_client.h"
#include "auth/keychain_storing.h"
#include "contract/engine_response.h"
#include "contract/response_records.h"
#include "core/log.h"
#include "service/session_snapshot.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

class AuthHandler : public QObject {
    Q_OBJECT
public:
    // `keychain` is the store the client writes to; the user name is read
    // from it.
    AuthHandler(std::shared_ptr<AuthClient> client, std::shared_ptr<KeychainStoring> keychain,
                QObject* parent = nullptr);
    ~AuthHandler() override;

    const std::optional<QuillbornSession>& currentSession() const { return currentSession_; }
    AuthClient& client() { return *client_; }

    void setSharedSnapshot(SessionSnapshotDaemon* snapshot) { sharedSnapshot_ = snapshot; }
    std::function<void(const AuthStateDTO&)> stateChangedHandler;

    void setCurrentSession(std::optional<QuillbornSession> session);
    // The state as the application sees it; the user name is read from the
    // keychain.
    QCoro::Task<AuthStateDTO> makeStateDTO();

    // The one-time restore of a stored session. Callers arriving while it
    // runs return at once.
    QCoro::Task<void> bootstrapIfNeeded();
    QCoro::Task<AuthStateDTO> currentState();
    QCoro::Task<EngineResponse> startSignIn();
    QCoro::Task<EngineResponse> signOut();
    QCoro::Task<EngineResponse> refreshToken();
    // The target of AuthorizedTransport::onUnauthorized: returns when a new token is in
    // place; throws otherwise (AuthError::sessionRevoked after a permanent
    // rejection, which has signed the service out).
    QCoro::Task<void> refreshAfterUnauthorized(SessionSnapshotDaemon* snapshot);

private:
    QCoro::Task<void> completeSignIn(SignInPreparation preparation, quint64 attempt);
    QCoro::Task<void> adoptSession(QuillbornSession session, SessionSnapshotDaemon* snapshot);
    QCoro::Task<QuillbornSession> performRefresh(SessionSnapshotDaemon* snapshot);
    QCoro::Task<void> handleSessionRevoked(SessionSnapshotDaemon* snapshot);
    // Publishes the state unless the session changed again meanwhile.
    QCoro::Task<void> publishCurrentState();
    void publish(const AuthStateDTO& state);

    log::Logger log_;
    std::shared_ptr<AuthClient> client_;
    std::shared_ptr<KeychainStoring> keychain_;
    std::optional<QuillbornSession> currentSession_;
    SessionSnapshotDaemon* sharedSnapshot_ = nullptr;
    bool bootstrapped_ = false;
    // Counts session changes, so a state read across an await can tell it is stale.
    quint64 sessionChanges_ = 0;
    // Counts sign-in preparations: a wait that ends because a newer sign-in
    // was prepared is abandoned, not failed.
    quint64 signInAttempt_ = 0;
};

}  // namespace quillborn
