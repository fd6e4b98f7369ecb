#pragma once

#include "api/api_client.h"
#include "api/authorized_transport.h"
#include "api/http_session.h"
#include "core/clock.h"
#include "service/auth_handler.h"
#include "service/session_snapshot.h"

#include <functional>
#include <memory>

namespace quillborn {

// Builds the short-lived API clients the handlers use for the signed-in
// account: the client reads its session from the shared snapshot at every
// request, and a 401 makes it await AuthHandler::refreshAfterUnauthorized.
class AccountApiFactory {
public:
    using SessionMaker = std::function<std::shared_ptr<HttpSession>()>;

    AccountApiFactory(AuthHandler& auth, SessionSnapshotDaemon& snapshot, Clock& clock, SessionMaker makeSession)
        : m_auth(auth), m_snapshot(snapshot), m_clock(clock), m_makeSession(std::move(makeSession)) {}

    // Copies the handler's current session into the snapshot and returns a
    // client over it; null when nobody is signed in (nothing is written then).
    std::shared_ptr<APIClient> makeClient() const;

    Clock& clock() const { return m_clock; }

private:
    AuthHandler& m_auth;
    SessionSnapshotDaemon& m_snapshot;
    Clock& m_clock;
    SessionMaker m_makeSession;
};

}  // namespace quillborn
