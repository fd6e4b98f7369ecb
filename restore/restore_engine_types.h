#pragma once

#include "core/case_error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <exception>
#include <optional>

namespace quillborn {

struct RestoreEngineProgress {
    int totalFiles = 0;
    int downloaded = 0;
    int skipped = 0;
    int failed = 0;
    std::optional<QString> currentFile;  // leaf name of the file whose download started last
    // Always 0: byte progress is RestoreEngine::cumulativeBytesDownloaded().
    qint64 bytesReceivedThisFile = 0;
    qint64 totalBytesThisFile = 0;

    double fractionDoneFiles() const {
        return totalFiles < 1 ? 1.0 : double(downloaded + skipped + failed) / double(totalFiles);
    }
    friend bool operator==(const RestoreEngineProgress&, const RestoreEngineProgress&) = default;
};

struct RestoreFailedItem {
    QString path;   // local path of the file
    QString error;  // the error's description
    friend bool operator==(const RestoreFailedItem&, const RestoreFailedItem&) = default;
};

// What became of the source client's translations sidecar in one run.
struct TranslationsStatus {
    enum class Kind { applied, corrupt, notAttempted, unavailable };

    Kind kind = Kind::notAttempted;
    qint64 applied = 0;  // applied: translations written to the local store
    QString reason;      // corrupt: why the sidecar was refused

    static TranslationsStatus appliedCount(qint64 count) { return {Kind::applied, count, {}}; }
    static TranslationsStatus corrupt(QString reason) { return {Kind::corrupt, 0, std::move(reason)}; }
    static TranslationsStatus notAttempted() { return {Kind::notAttempted, 0, {}}; }
    static TranslationsStatus unavailable() { return {Kind::unavailable, 0, {}}; }
    friend bool operator==(const TranslationsStatus&, const TranslationsStatus&) = default;
};

struct RestoreSummary {
    int totalFiles = 0;
    int downloaded = 0;
    int skipped = 0;
    int failed = 0;
    double durationSeconds = 0;
    QList<RestoreFailedItem> failures;
    TranslationsStatus translationsStatus;
    friend bool operator==(const RestoreSummary&, const RestoreSummary&) = default;
};

// The phase of the current or last run.
struct RestoreEngineState {
    enum class Kind { creatingFolders, downloading, paused, done, failed, idle, fetchingFileList };

    Kind kind = Kind::idle;
    QString currentPath;             // creatingFolders: the folder being created
    RestoreEngineProgress progress;  // downloading
    QDateTime until;                 // paused
    RestoreSummary summary;          // done
    QString message;                 // failed (never entered by the engine: a failing run throws)

    static RestoreEngineState creatingFolders(QString path) {
        RestoreEngineState s;
        s.kind = Kind::creatingFolders;
        s.currentPath = std::move(path);
        return s;
    }
    static RestoreEngineState downloading(RestoreEngineProgress progress) {
        RestoreEngineState s;
        s.kind = Kind::downloading;
        s.progress = std::move(progress);
        return s;
    }
    static RestoreEngineState paused(QDateTime until) {
        RestoreEngineState s;
        s.kind = Kind::paused;
        s.until = std::move(until);
        return s;
    }
    static RestoreEngineState done(RestoreSummary summary) {
        RestoreEngineState s;
        s.kind = Kind::done;
        s.summary = std::move(summary);
        return s;
    }
    static RestoreEngineState fetchingFileList() {
        RestoreEngineState s;
        s.kind = Kind::fetchingFileList;
        return s;
    }
    friend bool operator==(const RestoreEngineState&, const RestoreEngineState&) = default;
};

enum class RestoreEngineErrorCase { invalidDestination, malformedServerResponse, localFileError, alreadyRunning };

class RestoreEngineError : public CaseError<RestoreEngineError, RestoreEngineErrorCase> {
public:
    static RestoreEngineError invalidDestination(QString path, QString reason);
    static RestoreEngineError malformedServerResponse(QString message);
    static RestoreEngineError localFileError(QString path, QString message);
    static RestoreEngineError alreadyRunning();

    const QString& path() const { return path_; }
    // The reason, the malformed-response text or the local file message.
    const QString& message() const { return message_; }

    QString description() const;

private:
    RestoreEngineError(Case errorCase, QString path, QString message);

    QString path_;
    QString message_;
};

}  // namespace quillborn
