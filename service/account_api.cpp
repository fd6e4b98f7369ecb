/*
 * Makes an API client whose 401 handler reaches the auth handler through a QPointer, so a request
 * that outlives the handler ends as unauthorized instead of calling a destroyed object.
 */
#include "service/account_api.h"

#include <QPointer>

namespace quillborn {

namespace {

QCoro::Task<void> refreshForClient(QPointer<AuthHandler> auth, SessionSnapshotDaemon* snapshot) {
    if (!auth) {
        throw APIError::unauthorized(QStringLiteral("refresh"));
    }
    co_await auth->refreshAfterUnauthorized(snapshot);
}

}  // namespace

std::shared_ptr<APIClient> AccountApiFactory::makeClient() const {
    const std::optional<QuillbornSession> session = auth_.currentSession();
    if (!session) {
        return nullptr;
    }
    snapshot_.setSession(session);
    auto transport = AuthorizedTransport::create(snapshot_.provider());
    QPointer<AuthHandler> auth(&auth_);
    // Captured as a plain pointer, so the snapshot must outlive each client made here.
    SessionSnapshotDaemon* snapshot = &snapshot_;
    transport->onUnauthorized = [auth, snapshot] { return refreshForClient(auth, snapshot); };
    return APIClient::create(std::move(transport), makeSession_(), clock_);
}

}  // namespace quillborn
