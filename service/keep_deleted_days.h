#pragma once

// The user's retention of deleted files ("keepDeletedFilesDays"), the one
// transfer setting the service keeps across restarts. Each value the
// application sends is cached at once and written in call order (each write
// waits for the one before), so the last value sent is the one stored. The
// start-up load never replaces a value the application sent meanwhile.
// Main thread only.

#include "core/log.h"
#include "core/shared_task.h"
#include "persistence/state_db.h"

#include <memory>
#include <optional>

namespace quillborn {

class KeepDeletedDaysSetting {
public:
    KeepDeletedDaysSetting(std::shared_ptr<StateDB> stateDB, log::Logger log);

    // −1: never remove deleted files from the server, 0: at the next run,
    // n: after n days; nothing until set or loaded.
    std::optional<qint64> value() const { return value_; }

    // Caches `days` as received and starts its write.
    void set(qint64 days);
    // Reads the stored value into the cache, unless set() has been called.
    QCoro::Task<void> load();
    // The last write started (invalid before the first).
    const SharedTask<void>& lastWrite() const { return lastWrite_; }

private:
    std::shared_ptr<StateDB> stateDB_;
    log::Logger log_;
    std::optional<qint64> value_;
    bool setByApplication_ = false;
    SharedTask<void> lastWrite_;
};

}  // namespace quillborn
