#pragma once

// The values a backup run publishes: its state and progress, the summary of a
// finished run and the items it lists, and the result of one upload task.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace quillborn {

struct BackupFailedItem {
    QString path;
    QString error;
    friend bool operator==(const BackupFailedItem&, const BackupFailedItem&) = default;
};

struct BackupFilteredItem {
    QString path;
    QString reason;
    friend bool operator==(const BackupFilteredItem&, const BackupFilteredItem&) = default;
};

struct BackupProgress {
    qint64 total = 0;   // events of the run, plus due deletions once known
    qint64 done = 0;    // items that succeeded so far
    qint64 failed = 0;  // items that failed so far
    std::optional<QString> currentItem;

    // done / total; 1.0 when there is nothing to do.
    double fractionDone() const { return total <= 0 ? 1.0 : double(done) / double(total); }
    friend bool operator==(const BackupProgress&, const BackupProgress&) = default;
};

struct BackupSummary {
    qint64 totalEvents = 0;
    qint64 succeeded = 0;
    qint64 failed = 0;
    double durationSeconds = 0;
    QList<BackupFailedItem> failures;
    QList<BackupFilteredItem> filtered;
    QStringList succeededPaths;  // at most BackupEngine::succeededPathsCap
    qint64 succeededPathsTruncated = 0;
    QStringList suspectedUploadLoopPaths;
    friend bool operator==(const BackupSummary&, const BackupSummary&) = default;
};

// The run state. Deliberately without equality: observers compare the case
// and the payload they care about.
struct BackupRunState {
    enum class Case { working, paused, done, failed, idle, indexing };

    Case stateCase = Case::idle;
    BackupProgress progress;  // working
    QDateTime pausedUntil;    // paused
    BackupSummary summary;    // done
    QString message;          // failed: shown to the user

    static BackupRunState idle() { return {}; }
    static BackupRunState indexing() { return make(Case::indexing); }
    static BackupRunState working(BackupProgress progress) {
        BackupRunState s = make(Case::working);
        s.progress = std::move(progress);
        return s;
    }
    static BackupRunState paused(QDateTime until) {
        BackupRunState s = make(Case::paused);
        s.pausedUntil = std::move(until);
        return s;
    }
    static BackupRunState done(BackupSummary summary) {
        BackupRunState s = make(Case::done);
        s.summary = std::move(summary);
        return s;
    }
    static BackupRunState failed(QString message) {
        BackupRunState s = make(Case::failed);
        s.message = std::move(message);
        return s;
    }

private:
    static BackupRunState make(Case c) {
        BackupRunState s;
        s.stateCase = c;
        return s;
    }
};

// How one upload task ended; the run tallies it.
enum class UploadOutcome { success, failure, outOfSpace, serverUnreachable };

}  // namespace quillborn
