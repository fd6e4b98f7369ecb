#pragma once

#include <QString>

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

struct RestoreCoordinatorOptions {
    // The system's unzip; tests put a stand-in here.
    QString unzipProgram = QStringLiteral("/usr/bin/unzip");
};

}  // namespace quillborn
