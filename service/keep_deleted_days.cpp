/*
 * Keeps a number of days in memory and writes each change through to the state database. set()
 * takes effect at once and chains its write behind the previous one, so writes are attempted in
 * the order of the calls. load() fills in the stored value unless set() has been called.
 */
#include "service/keep_deleted_days.h"

#include "service/backup_settings_rules.h"

namespace quillborn {
namespace {

// Holds no reference to the setting: a write outlives a handler torn down.
QCoro::Task<void> writeAfter(SharedTask<void> previous, std::shared_ptr<StateDB> stateDB, QString text, log::Logger log,
                             qint64 days) {
    if (previous.isValid()) {
        try {
            const CancellationToken uncancellable = CancellationToken::none();
            // After set(7) and set(30), the write of 30 waits here for that of 7. An earlier
            // failure is swallowed so that it cannot block this write.
            co_await previous.result(uncancellable);
        } catch (...) {
        }
    }
    try {
        const QString key = settings::retentionSettingKey();
        co_await stateDB->setUserSetting(key, text);
    } catch (const std::exception& error) {
        // A failed write is only logged; the value in memory stays in force.
        log.error(QStringLiteral("Failed to persist keepDeletedDays=%1: %2"),
                  {log::pub(days), log::pub(QString::fromUtf8(error.what()))});
    }
}

}  // namespace

KeepDeletedDaysSetting::KeepDeletedDaysSetting(std::shared_ptr<StateDB> stateDB, log::Logger log)
    : stateDB_(std::move(stateDB)), log_(std::move(log)) {}

void KeepDeletedDaysSetting::set(qint64 days) {
    value_ = days;
    // Set before the write starts, so a load() still waiting for its read sees it on resuming.
    setByApplication_ = true;
    SharedTask<void> previous = lastWrite_;
    QString text = QString::number(days);
    lastWrite_ = SharedTask<void>(writeAfter(std::move(previous), stateDB_, std::move(text), log_, days));
}

QCoro::Task<void> KeepDeletedDaysSetting::load() {
    std::optional<QString> stored;
    try {
        const QString key = settings::retentionSettingKey();
        stored = co_await stateDB_->userSetting(key);
    } catch (const std::exception& error) {
        log_.error(QStringLiteral("Failed to load persisted user settings: %1"),
                   {log::pub(QString::fromUtf8(error.what()))});
        // A failed read leaves the value as it was.
        co_return;
    }
    // What the application sent while the read ran is newer than the store.
    if (setByApplication_) {
        co_return;
    }
    value_ = stored ? settings::parseStoredRetention(*stored) : std::nullopt;
    if (value_) {
        log_.info(QStringLiteral("Loaded persisted keepDeletedFilesDays=%1"), {log::pub(*value_)});
    }
}

}  // namespace quillborn
