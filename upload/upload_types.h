#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quillborn {

struct UploadProgress {
    QString filePath;
    qint64 bytesUploaded = 0;
    qint64 totalBytes = 0;

    double fraction() const { return totalBytes < 1 ? 1.0 : double(bytesUploaded) / double(totalBytes); }
    friend bool operator==(const UploadProgress&, const UploadProgress&) = default;
};

// Proof of what the server holds after a plain upload.
struct UploadEvidence {
    QByteArray sha256;  // 32 bytes
    qint64 size = 0;
    QString modified;  // FileMetadata::formatModified text
    friend bool operator==(const UploadEvidence&, const UploadEvidence&) = default;
};

struct UploadResult {
    QString filePath;          // the path given to upload(), also for a bundle
    qint64 bytesUploaded = 0;  // the whole size sent, also when an earlier run sent part
    double durationSeconds = 0;
    std::optional<UploadEvidence> evidence;  // none for bundles, empty files and lost hash states
    friend bool operator==(const UploadResult&, const UploadResult&) = default;
};

struct UploadState {
    enum class Kind { uploading, completed, cancelled, failed, idle };

    Kind kind = Kind::idle;
    UploadProgress progress;  // uploading
    UploadResult result;      // completed
    QString filePath;         // cancelled, failed
    QString error;            // failed

    static UploadState uploading(UploadProgress p) { return {Kind::uploading, std::move(p), {}, {}, {}}; }
    static UploadState completed(UploadResult r) { return {Kind::completed, {}, std::move(r), {}, {}}; }
    static UploadState cancelled(QString path) { return {Kind::cancelled, {}, {}, std::move(path), {}}; }
    friend bool operator==(const UploadState&, const UploadState&) = default;
};

}  // namespace quillborn
