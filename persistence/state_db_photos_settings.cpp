// The Photos settings and last run time: account-wide user_settings rows.

#include "persistence/state_db.h"

namespace quillborn {

// Absent rows reach the converters as null, so the defaults for settings never saved are decided
// there and not here.
QCoro::Task<PhotosSettings> StateDB::photosSettings() {
    co_return co_await pool_->read([](db::Connection& db) {
        using namespace photos_settings;
        const std::optional<QString> mode = readSetting(db, kICloudModeKey);
        PhotosSettings settings;
        settings.enabled = switchFromText(readSetting(db, kEnabledKey));
        settings.includeHidden = switchFromText(readSetting(db, kIncludeHiddenKey));
        settings.includeShared = switchFromText(readSetting(db, kIncludeSharedKey));
        settings.icloudMode = icloudModeFromText(mode);
        return settings;
    });
}

// Writes all four rows in one write call. The texts must stay readable by switchFromText and
// icloudModeFromText, which photosSettings applies to the same keys.
QCoro::Task<void> StateDB::setPhotosSettings(PhotosSettings settings) {
    co_await pool_->write([&](db::Connection& db) {
        using namespace photos_settings;
        writeSetting(db, kEnabledKey, switchText(settings.enabled));
        writeSetting(db, kIncludeHiddenKey, switchText(settings.includeHidden));
        writeSetting(db, kIncludeSharedKey, switchText(settings.includeShared));
        writeSetting(db, kICloudModeKey, rawValue(settings.icloudMode));
    });
}

// Null when no run has been recorded yet, which callers must tell apart from a run long ago.
QCoro::Task<std::optional<QDateTime>> StateDB::photosLastRunAt() {
    co_return co_await pool_->read([](db::Connection& db) -> std::optional<QDateTime> {
        const std::optional<QString> text = readSetting(db, photos_settings::kLastRunAtKey);
        if (!text) {
            return std::nullopt;
        }
        return photos_settings::lastRunAtFromText(*text);
    });
}

// Replaces the previous time; no history is kept. lastRunAtText and lastRunAtFromText have to
// change together, or times already stored become unreadable.
QCoro::Task<void> StateDB::setPhotosLastRunAt(QDateTime at) {
    co_await pool_->write([&](db::Connection& db) {
        writeSetting(db, photos_settings::kLastRunAtKey, photos_settings::lastRunAtText(at));
    });
}

}  // namespace quillborn
