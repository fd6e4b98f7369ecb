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
        std::lock_guard lock(m_mutex);
        return m_session;
    }
    void setSession(std::optional<QuillbornSession> session) {
        std::lock_guard lock(m_mutex);
        m_session = std::move(session);
    }
    // A provider for APIClient reading this snapshot at each request.
    SessionProvider provider() {
        return [this] { return session(); };
    }

private:
    mutable std::mutex m_mutex;  // guards m_session; held only to copy it in or out
    std::optional<QuillbornSession> m_session;
};

}  // namespace quillborn
