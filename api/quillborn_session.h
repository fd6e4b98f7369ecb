#pragma once

// The signed-in account as every web-service client sees it.

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace quillborn {

// An immutable value: a refreshed token produces a new record. Copied freely
// between threads.
struct QuillbornSession {
    QString sub;          // the account's OAuth subject
    QString apiURL;       // base of every REST path, e.g. "https://host/v4.3"; paths are appended as text
    QString accessToken;  // sent as "Bearer " + token; never logged
    std::optional<QDateTime> accessTokenExpiry;  // absent for a session restored from the keychain
};

// Returns the current session, or nothing while signed out. Called each time a
// request is built; the service's provider reads a lock-guarded snapshot, so it
// may be called from any thread.
using SessionProvider = std::function<std::optional<QuillbornSession>()>;

}  // namespace quillborn
