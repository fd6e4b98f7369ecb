#pragma once

// Carries out one moveFile event: re-checks, right before acting, that the
// event is complete and that the local file is still exactly the file the
// indexer saw, moves the existing server item to its new name and parent,
// then moves the upload evidence to the new server path. Never uploads; a
// refused event is left to a later run, which indexes the file afresh.
//
//   detection on? -> fields present? -> size, SHA-256, size again -> move -> re-key evidence

#include "core/cancellation.h"
#include "files/file_system.h"
#include "persistence/backup_run_store.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>

namespace quillborn {

class RenameMoveExecutor {
public:
    // Moves the server item (id, new name, new parent id); errors pass through.
    using MoveFunction = std::function<QCoro::Task<void>(QString id, QString name, QString parentId)>;
    // Whether rename detection is switched on now.
    using DetectionSwitch = std::function<QCoro::Task<bool>()>;

    struct Outcome {
        bool evidenceRekeyed = false;
        static Outcome moved(bool evidenceRekeyed) { return Outcome{evidenceRekeyed}; }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    class Failure : public std::exception {
    public:
        enum class Case { missingAuthorization, localFileMismatch, detectionDisabled, unresolvedParent };

        static Failure missingAuthorization(QString field);
        static Failure localFileMismatch(QString reason);
        static Failure detectionDisabled();
        static Failure unresolvedParent();

        Case failureCase() const { return case_; }
        // The missing field or the mismatch reason; empty for the other cases.
        const QString& detail() const { return detail_; }
        QString description() const;
        const char* what() const noexcept override { return what_.constData(); }

        friend bool operator==(const Failure& a, const Failure& b) {
            return a.case_ == b.case_ && a.detail_ == b.detail_;
        }

    private:
        Failure(Case failureCase, QString detail);
        Case case_;
        QString detail_;
        QByteArray what_;
    };

    // Where the local file is checked and hashed; the pools must outlive every execute().
    struct LocalFiles {
        std::shared_ptr<const FileSystem> fileSystem;
        QThreadPool* workers = nullptr;  // status reads
        QThreadPool* hashing = nullptr;  // the SHA-256 (see ContentDigest)
    };

    RenameMoveExecutor(std::shared_ptr<BackupRunStore> stateDB, QString clientId, DetectionSwitch detectionEnabled,
                       MoveFunction move, LocalFiles localFiles);

    // Returns the outcome, throws a Failure, or passes on the digest's or the
    // move's error unchanged (CancelledError among them). `cancel` stops the
    // digest.
    QCoro::Task<Outcome> execute(BackupEvent event, CancellationToken cancel) const;

private:
    // The path (its final link not followed) must still be a regular file
    // of that size. The status is read on a worker.
    static QCoro::Task<void> verifyLocalFile(LocalFiles files, QString path, qint64 expectedSize,
                                             CancellationToken cancel);

    std::shared_ptr<BackupRunStore> stateDB_;
    QString clientId_;
    DetectionSwitch detectionEnabled_;
    MoveFunction move_;
    LocalFiles files_;
};

}  // namespace quillborn
