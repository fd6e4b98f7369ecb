#pragma once

// What one run keeps for itself while it works (shared by the run's files).

#include "engine/backup_engine.h"

#include <chrono>

namespace quillborn {

struct BackupEngine::RunTally {
    QDateTime startedAt;                          // wall time: the re-upload-loop query's bound
    std::chrono::nanoseconds startedMonotonic{};  // the summary's duration
    qint64 total = 0;                             // the Progress total
    qint64 succeeded = 0;
    qint64 failed = 0;
    // Once set, they stay set for the rest of the run.
    bool outOfSpace = false;
    bool serverFailure = false;

    void count(UploadOutcome outcome) {
        switch (outcome) {
        case UploadOutcome::success:
            ++succeeded;
            break;
        case UploadOutcome::failure:
            ++failed;
            break;
        case UploadOutcome::outOfSpace:
            ++failed;
            outOfSpace = true;
            break;
        case UploadOutcome::serverUnreachable:
            ++failed;
            serverFailure = true;
            break;
        }
    }
    bool givingUp() const { return outOfSpace || serverFailure; }
};

}  // namespace quillborn
