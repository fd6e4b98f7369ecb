/*
 * Turns a requested setting and the account's policy into the value a run uses. Nothing is kept
 * between calls and nothing is logged here: a replaced retention comes back with a key text that
 * the caller can log. A number that does not fit is bounded or replaced, not refused.
 */
#include "service/backup_settings_rules.h"

#include <QStringList>
#include <algorithm>

namespace quillborn::settings {
namespace {

// The list as "[7, 30, 90]".
QString listText(const QList<int>& values) {
    QStringList parts;
    for (const int value : values) {
        parts.append(QString::number(value));
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

QString retentionSettingKey() {
    return QStringLiteral("keepDeletedFilesDays");
}

qint64 clampedConcurrentUploads(qint64 count) {
    return std::clamp(count, kMinConcurrentUploads, kMaxConcurrentUploads);
}

RetentionForRun retentionForRun(std::optional<qint64> userDays, const BackupPolicy& policy) {
    if (!policy.autoDeleteUserCanChange || !userDays) {
        return {policy.keepDeletedFilesDays, std::nullopt};
    }
    // Tested before the options, so "never remove" holds even when the policy does not list −1 or
    // offers no options.
    if (*userDays == -1) {
        return {-1, std::nullopt};
    }
    const QList<int>& options = policy.availableDeleteOptions;
    // An empty list has to leave here, because max_element below would return end(), which must
    // not be dereferenced.
    if (*userDays <= 0 || options.isEmpty()) {
        return {policy.keepDeletedFilesDays, std::nullopt};
    }
    if (std::find(options.begin(), options.end(), *userDays) != options.end()) {
        return {*userDays, std::nullopt};
    }
    // The options usually come sorted, but the longest is what keeps files.
    const int longest = *std::max_element(options.begin(), options.end());
    return {longest, QString::number(*userDays) + QStringLiteral("->") + listText(options)};
}

qint64 effectiveUploadRate(qint64 userBytesPerSecond, const std::optional<BackupPolicy>& policy) {
    if (!policy) {
        return userBytesPerSecond;
    }
    const qint64 cap = policy->maxUploadSpeedBytes();
    if (userBytesPerSecond <= 0) {
        return cap;
    }
    // Below 8 the cap in whole bytes is 0 (7 / 8), and taking the smaller value would turn the
    // user's limit into "no limit".
    if (policy->maxUploadSpeedBps < 8) {
        return userBytesPerSecond;
    }
    return std::min(cap, userBytesPerSecond);
}

std::optional<qint64> parseStoredRetention(const QString& text) {
    return BackupPolicy::parseDecimal(text);
}

}  // namespace quillborn::settings
