#pragma once

// SHA-256 of a local file's content, read in slices of one MiB.
//
// Only regular files are hashed: the file is opened without following a
// final symbolic link and without blocking, then checked with fstat, so a
// FIFO, socket or device fails at once instead of hanging the worker.

#include "core/cancellation.h"

#include <QByteArray>
#include <QString>

#include <qcorotask.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

namespace quillborn {

// Why a file could not be hashed.
class ContentDigestError : public std::exception {
public:
    enum class Case {
        openFailed,      // the file cannot be opened (missing, unreadable, a symbolic link)
        notRegularFile,  // a folder, FIFO, socket or device
        readFailed,      // a read failed part-way
    };

    ContentDigestError(Case errorCase, QString path, int errorNumber);

    Case errorCase() const { return case_; }
    const QString& path() const { return path_; }
    // The errno value reported by the system; 0 for notRegularFile.
    int errorNumber() const { return errorNumber_; }
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    Case case_;
    QString path_;
    int errorNumber_;
    std::string what_;
};

class ContentDigest {
public:
    ContentDigest() = delete;

    // The largest number of bytes read from the file at once.
    static constexpr std::int64_t sliceSize = 1048576;

    // Hashes on a lower-priority worker thread and returns the 32 digest
    // bytes. The caller's own suspension is not the hash's cancellation: only
    // `token` stops it, before the first read or after any slice, with
    // CancelledError. Throws ContentDigestError when the file cannot be
    // opened or read.
    // Call from the main thread (the token lives there).
    static QCoro::Task<QByteArray> sha256(QString path, CancellationToken token = {});

    // Blocks the calling thread for the whole file. `token` must belong to the
    // calling thread.
    static QByteArray sha256Blocking(const QString& path, const CancellationToken& token = {});

    // The same, with a flag that another thread may set; nullptr never cancels.
    static QByteArray sha256Blocking(const QString& path, const std::atomic<bool>* cancelled);
};

}  // namespace quillborn
