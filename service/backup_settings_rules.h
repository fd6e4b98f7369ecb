#pragma once

// The rules behind the user's transfer and retention settings: how many
// uploads a run may have in flight, which retention a run uses under the
// account's policy, and the upload rate of the shared throttle.

#include "api/backup_policy.h"

#include <QString>
#include <optional>

namespace quillborn::settings {

// The state database's user setting holding the retention, as decimal text.
QString retentionSettingKey();

// Upload concurrency of a run: the server and the coordinators are tuned for
// at most five parallel uploads; fewer than one would upload nothing.
inline constexpr qint64 kMinConcurrentUploads = 1;
inline constexpr qint64 kMaxConcurrentUploads = 5;
qint64 clampedConcurrentUploads(qint64 count);

struct RetentionForRun {
    qint64 days = -1;
    // Set when the user's value was not among the policy's options and the
    // longest option was used instead: "14->[7, 30, 90]". One log per key.
    std::optional<QString> clampKey;
};

// The retention a run uses: the policy's own when the user may not choose
// or has not chosen, −1 (never remove) when the user chose it, the user's
// value when it is one of the options, else the longest option, so a value
// the policy does not offer never removes files sooner than the user asked.
RetentionForRun retentionForRun(std::optional<qint64> userDays, const BackupPolicy& policy);

// Bytes per second for the shared upload throttle (0 or less: no limit):
// the user's limit, capped by the policy's (its bits per second / 8) when
// the policy has one of at least 8 bits per second.
qint64 effectiveUploadRate(qint64 userBytesPerSecond, const std::optional<BackupPolicy>& policy);

// A stored retention: signed decimal text in the range of qint64; nothing
// for any other text.
std::optional<qint64> parseStoredRetention(const QString& text);

}  // namespace quillborn::settings
