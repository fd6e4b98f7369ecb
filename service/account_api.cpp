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
    const std::optional<QuillbornSession> session = m_auth.currentSession();
    if (!session) {
        return nullptr;
    }
    m_snapshot.setSession(session);
    auto transport = AuthorizedTransport::create(m_snapshot.provider());
    QPointer<AuthHandler> auth(&m_auth);
    SessionSnapshotDaemon* snapshot = &m_snapshot;
    transport->onUnauthorized = [auth, snapshot] { return refreshForClient(auth, snapshot); };
    return APIClient::create(std::move(transport), m_makeSession(), m_clock);
}

}  // namespace quillborn
