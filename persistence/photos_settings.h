#pragma once

// The user's Photos backup options, kept as account-wide user_settings rows
// ("photos.enabled", "photos.includeHidden", "photos.includeShared",
// "photos.icloudMode"), and the text forms of those rows and of the last run
// time ("photos.lastRunAt"). Stored values outside the written vocabulary
// read as the defaults, never as an error.

#include "contract/setting_modes.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace quillborn {

struct PhotosSettings {
    // Stored as its text (contract/setting_modes.h).
    using ICloudMode = ::quillborn::ICloudMode;

    bool enabled = false;
    bool includeHidden = false;
    bool includeShared = false;  // kept and reported; no pass depends on it
    ICloudMode icloudMode = ICloudMode::download;

    friend bool operator==(const PhotosSettings&, const PhotosSettings&) = default;
};

namespace photos_settings {

inline const QString kEnabledKey = QStringLiteral("photos.enabled");
inline const QString kIncludeHiddenKey = QStringLiteral("photos.includeHidden");
inline const QString kIncludeSharedKey = QStringLiteral("photos.includeShared");
inline const QString kICloudModeKey = QStringLiteral("photos.icloudMode");
inline const QString kLastRunAtKey = QStringLiteral("photos.lastRunAt");

// A switch is on only for exactly "1".
inline bool switchFromText(const std::optional<QString>& text) {
    return text == QStringLiteral("1");
}
inline QString switchText(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
// Seconds since 1970 in the shortest decimal form that reads back to the same
// double; a whole number keeps a trailing ".0".
QString lastRunAtText(const QDateTime& at);
// Only finite plain decimal text ("1700000000.5", "-3", "1e9"); blanks, "inf",
// "nan", hexadecimal and anything else give nothing.
std::optional<QDateTime> lastRunAtFromText(const QString& text);

}  // namespace photos_settings
}  // namespace quillborn
