/*
 * Tests the numbers in the schedule, upload count and speed limit commands against SettingRanges,
 * and describes the first bad one in a text. The command is only read, so nothing has been applied
 * when a refusal comes back.
 */
#include "service/setting_checks.h"

#include "contract/setting_ranges.h"

namespace quillborn {

namespace {

// outside("setSchedule: hour", 24, "0-23") gives "setSchedule: hour 24 is outside 0-23".
QString outside(const char* what, qint64 value, const char* range) {
    return QStringLiteral("%1 %2 is outside %3").arg(QLatin1String(what)).arg(value).arg(QLatin1String(range));
}

}  // namespace

std::optional<QString> settingOutOfRange(const EngineCommand& command) {
    // The hour is tested first, so a schedule with both numbers wrong names only the hour. The
    // weekday is tested whatever the schedule's mode.
    if (const auto* schedule = command.getIf<command::SetSchedule>()) {
        if (!SettingRanges::isHour(schedule->hour)) {
            return outside("setSchedule: hour", schedule->hour, "0-23");
        }
        if (!SettingRanges::isWeekday(schedule->weekday)) {
            return outside("setSchedule: weekday", schedule->weekday, "1-7");
        }
    } else if (const auto* uploads = command.getIf<command::SetMaxConcurrentUploads>()) {
        if (!SettingRanges::isConcurrentTransfers(uploads->count)) {
            return outside("setMaxConcurrentUploads: count", uploads->count, "1-5");
        }
    } else if (const auto* upload = command.getIf<command::SetUploadSpeedLimit>()) {
        if (!SettingRanges::isRate(upload->bytesPerSecond)) {
            return outside("setUploadSpeedLimit: bytesPerSecond", upload->bytesPerSecond, "0 and above");
        }
    } else if (const auto* download = command.getIf<command::SetDownloadSpeedLimit>()) {
        if (!SettingRanges::isRate(download->bytesPerSecond)) {
            return outside("setDownloadSpeedLimit: bytesPerSecond", download->bytesPerSecond, "0 and above");
        }
    }
    // Reached by commands of other kinds too, so nullopt also means there was nothing to check.
    return std::nullopt;
}

}  // namespace quillborn
