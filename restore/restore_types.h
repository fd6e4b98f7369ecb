#pragma once

#include "core/cancellation.h"
#include "files/beneath_folder.h"
#include "persistence/resume_records.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

struct RestoreProgress {
    QString localPath;
    qint64 bytesReceived = 0;  // bytes now in the work file, counted from byte 0
    qint64 totalBytes = 0;
    friend bool operator==(const RestoreProgress&, const RestoreProgress&) = default;
};

struct RestoreResult {
    QString localPath;        // the final path: the file, or a bundle's folder
    qint64 bytesWritten = 0;  // transferred by this call, not counting resumed bytes
    double durationSeconds = 0;
    friend bool operator==(const RestoreResult&, const RestoreResult&) = default;
};

// Where the current or last restore of one coordinator stands.
struct RestoreCoordinatorState {
    enum class Kind { downloading, completed, skipped, cancelled, failed, idle };

    Kind kind = Kind::idle;
    RestoreProgress progress;  // downloading
    RestoreResult result;      // completed
    QString localPath;         // skipped, cancelled, failed
    QString text;              // skipped: the reason; failed: the error

    static RestoreCoordinatorState downloading(RestoreProgress p) {
        return {Kind::downloading, std::move(p), {}, {}, {}};
    }
    static RestoreCoordinatorState completed(RestoreResult r) { return {Kind::completed, {}, std::move(r), {}, {}}; }
    static RestoreCoordinatorState skipped(QString path, QString reason) {
        return {Kind::skipped, {}, {}, std::move(path), std::move(reason)};
    }
    static RestoreCoordinatorState cancelled(QString path) { return {Kind::cancelled, {}, {}, std::move(path), {}}; }
    static RestoreCoordinatorState failed(QString path, QString error) {
        return {Kind::failed, {}, {}, std::move(path), std::move(error)};
    }
    friend bool operator==(const RestoreCoordinatorState&, const RestoreCoordinatorState&) = default;
};

// The resume rows as a run read them at its start, by local path.
using RecordedDownloads = QHash<QString, ResumableDownload>;

// What a restore run tells each file's coordinator beyond its arguments.
struct RestoreFileContext {
    // The run's destination, opened once: every folder and file of the restore
    // is reached beneath it without following links. Null for a caller that
    // restores one file on its own: the local path's folder is then the root.
    std::shared_ptr<const BeneathRoot> destination;
    // The listing's modification date, for a file that needs no transfer to
    // carry one (an empty file).
    std::optional<QDateTime> listedModification;
    // The run's resume rows, read once for all its files: a path without an
    // entry has no row. Null: the coordinator reads the path's row itself.
    // Only the file's own restore changes its row meanwhile, and a path is
    // restored once per run.
    std::shared_ptr<const RecordedDownloads> recordedRows;
    // Awaited once the file's row is saved, before its bytes are asked for
    // (not for a file that needs no transfer): the run holds a prepared file
    // here until one of its download slots is free. The flag: the file goes in
    // one buffered GET (a new small file). Throws CancelledError.
    // Null: nothing to wait for.
    std::function<QCoro::Task<void>(CancellationToken, bool inOnePiece)> beforeDownload;
    // Called once the file's bytes have all arrived, before its last disk
    // steps: the run frees the download slot then, so the next GET does not
    // wait for them. Not called when the transfer fails. Null: nothing to tell.
    std::function<void()> afterDownload;
};

struct RestoreCoordinatorOptions {
    // The system's unzip; tests put a stand-in here.
    QString unzipProgram = QStringLiteral("/usr/bin/unzip");
};

}  // namespace quillborn
