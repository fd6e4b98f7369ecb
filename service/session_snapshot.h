#pragma once

#include "api/quillborn_session.h"

#include <mutex>
#include <optional>

namespace quillborn {

// The one lock-guarded copy of the current session, read by the session
// providers of every API client built for the account (from whatever thread
// builds a request). Written by the sign-in and registration handlers.
class SessionSnapshotDaemon {
public:
    std::optional<QuillbornSession> session() const {
        std::lock_guard lock(mutex_);
        return session_;
    }
    void setSession(std::optional<QuillbornSession> session) {
        std::lock_guard lock(mutex_);
        session_ = std::move(session);
    }
    // A provider for APIClient reading this snapshot at each request.
    SessionProvider provider() {
        return [this] { return session(); };
    }

private:
    mutable std::mutex mutex_;  // guards session_; held only to copy it in or out
    std::optional<QuillbornSession> session_;
};

}  // namespace quillborn
