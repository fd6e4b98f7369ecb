#pragma once

// What a file run shows while it goes, for whoever reports it. The engine
// implements it and knows nothing of who reads it or how it is shown: the
// service turns it into the application's state records.

#include "engine/backup_run_types.h"

#include <QStringList>

namespace quillborn {

class BackupRunProgress {
public:
    virtual ~BackupRunProgress() = default;

    virtual const BackupRunState& state() const = 0;
    // Bytes of the current or last run, uploads under way included.
    virtual qint64 cumulativeBytesUploaded() const = 0;
    // The newest succeeded paths of the current or last run, oldest first.
    virtual const QStringList& recentlyCompletedPaths() const = 0;

protected:
    BackupRunProgress() = default;
    BackupRunProgress(const BackupRunProgress&) = default;
    BackupRunProgress& operator=(const BackupRunProgress&) = default;
};

}  // namespace quillborn
