#pragma once

// The client of the web service's upload endpoints.
//
// Resumable protocol, driven by the upload coordinator:
//   initialize(metadata)         POST apiURL/upload/resumable  -> upload id (or an upload URL)
//   chunkURL(id, apiURL)         the session's upload URL; server-given URLs must sit on the API origin
//   putChunk(url, offset, bytes) PUT with Content-Range          -> next offset (from the Range reply)
//   queryStatus(url, size)       empty PUT "bytes */size"        -> next offset, or nullopt when stale
//   cancel(url)                  DELETE
// Single request: createEmptyFile / uploadSmallFile, one multipart POST to apiURL/upload.
//
// Every request goes through the AuthorizedTransport: built from the current
// session, https only, a 401 leads to at most one refresh and one repeat. A
// request the transport refuses fails as `unauthorized` (signed out) or
// `transport` (not https). Nothing here retries a chunk.

#include "api/authorized_transport.h"
#include "api/file_metadata.h"
#include "api/http_session.h"
#include "api/quillborn_session.h"
#include "api/upload_error.h"
#include "core/cancellation.h"
#include "core/clock.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

class UploadAPI {
public:
    // `clock` paces the waits after a 429; `workers` builds large request
    // bodies. Both must outlive every copy.
    UploadAPI(std::shared_ptr<AuthorizedTransport> transport, std::shared_ptr<HttpSession> urlSession, Clock& clock,
              QThreadPool& workers);

    // A new session for uploads: 60 s idle limit, one day per exchange (on
    // `clock`), no redirects. `extraCaCertificatesFile` as in HttpSessionOptions.
    static std::shared_ptr<HttpSession> makeTransferSession(
        Clock& clock, QString extraCaCertificatesFile = HttpSessionOptions::defaultExtraCaCertificatesFile());

    AuthorizedTransport& transport() const { return *transport_; }
    const std::shared_ptr<HttpSession>& urlSession() const { return urlSession_; }
    // The current session's apiURL, or empty while signed out.
    QString currentAPIURL() const;

    QCoro::Task<QString> initialize(FileMetadata metadata, CancellationToken cancel) const;
    QCoro::Task<qint64> putChunk(QUrl chunkURL, qint64 offset, QByteArray chunkBytes, qint64 fileSize,
                                 CancellationToken cancel) const;
    QCoro::Task<std::optional<qint64>> queryStatus(QUrl chunkURL, qint64 fileSize, CancellationToken cancel) const;
    QCoro::Task<void> cancel(QUrl chunkURL, CancellationToken cancel) const;

    QCoro::Task<void> createEmptyFile(QString name, QString parentId, QString modified, CancellationToken cancel) const;
    QCoro::Task<void> uploadSmallFile(QString name, QString parentId, QString modified, QByteArray data,
                                      CancellationToken cancel) const;

    // The upload URL of a server value: an absolute URL that passes the origin
    // check, or apiURL + "/upload/resumable?uploadid=" + the encoded id.
    // Throws UploadError::untrustedUploadURL.
    static QUrl chunkURL(const QString& uploadId, const QString& apiURL);
    // Accepts only https URLs on apiURL's host and port (443 when absent), without
    // user info, whose path is apiURL's path + "/upload/resumable".
    static void validateChunkURL(const QUrl& url, const QString& apiURL);

    // Helpers of the wire format, public for tests.
    static QString parseUploadId(const QByteArray& body);
    static qint64 nextOffset(const HttpResponse& response, qint64 fallback);
    static QString safeQuotedFilename(const QString& name);
    static QByteArray encodedFilename(const QString& name);
    static QByteArray multipartBody(const QByteArray& boundary, const FileMetadata& metadata,
                                    const QByteArray& content);

private:
    std::shared_ptr<AuthorizedTransport> transport_;
    std::shared_ptr<HttpSession> urlSession_;
    Clock* clock_;
    QThreadPool* workers_;

    friend struct UploadApiCalls;
};

}  // namespace quillborn
