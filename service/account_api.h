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
        : auth_(auth), snapshot_(snapshot), clock_(clock), makeSession_(std::move(makeSession)) {}

    // Copies the handler's current session into the snapshot and returns a
    // client over it; null when nobody is signed in (nothing is written then).
    std::shared_ptr<APIClient> makeClient() const;

    Clock& clock() const { return clock_; }

private:
    AuthHandler& auth_;
    SessionSnapshotDaemon& snapshot_;
    Clock& clock_;
    SessionMaker makeSession_;
};

}  // namespace quillborn
