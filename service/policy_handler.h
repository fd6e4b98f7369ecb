#pragma once

// The signed-in account's backup policy for the whole service, fetched from
// the web service and kept for a day. The cache belongs to one account: a
// failed fetch, or a call while signed out, falls back only to the last good
// policy of the account that is signed in now, never to another account's.
// Its age runs on the monotonic clock, so changing the wall clock neither
// keeps a stale policy nor throws away a fresh one.
//
// Calls are not coalesced: callers that find the cache expired each fetch.
// Main thread only.

#include "api/backup_policy.h"
#include "core/clock.h"
#include "core/log.h"
#include "service/account_api.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <optional>

namespace quillborn {

class PolicyHandler {
public:
    static constexpr std::chrono::seconds kCacheLifetime{86400};

    PolicyHandler(AuthHandler& auth, const AccountApiFactory& api, QString homeFolder);

    // The account's policy, or nothing when no good one is known for it.
    QCoro::Task<std::optional<BackupPolicy>> currentPolicy();
    // Sign-in state changes make the next call fetch anew.
    void clearCacheTimestamp() { cachedAt_.reset(); }

private:
    QCoro::Task<std::optional<BackupPolicy>> fetchPolicy();
    std::optional<BackupPolicy> fallbackFor(const std::optional<QString>& sub) const;

    log::Logger log_;
    AuthHandler& auth_;
    const AccountApiFactory& api_;
    QString homeFolder_;
    std::optional<BackupPolicy> cachedPolicy_;
    std::optional<QString> cachedSub_;
    std::optional<std::chrono::nanoseconds> cachedAt_;  // monotonic
};

}  // namespace quillborn
