#pragma once

// The client of the web service's download endpoint, apiURL + "/download/files/"
// + the file identifier (percent-encoded as one path segment).
//
//   fetchMetadata   HEAD: size, validators, suggested name
//   downloadChunk   GET of a range (or the whole file) into memory
//   downloadWhole   GET of the whole file into memory, reading no more than a limit
//   downloadStream  GET from an offset, If-Range guarded, written to an open file
//                   in 64 KiB blocks paced by downloadThrottle
//
// Every request goes through the AuthorizedTransport: built from the current
// session, https only (a refused request fails as `transport`, signed out as
// `unauthorized`), a 401 leads to at most one refresh and one repeat; 404 is
// fileGone. Nothing else retries. Authorization is never sent to another
// origin: the transfer session follows only same-origin redirects.

#include "api/authorized_transport.h"
#include "api/bandwidth_throttle.h"
#include "api/download_error.h"
#include "api/http_session.h"
#include "api/quillborn_session.h"
#include "core/cancellation.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

struct DownloadMetadata {
    qint64 size = 0;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
    std::optional<QString> suggestedFilename;
};

class DownloadAPI {
public:
    struct ChunkResult {
        QByteArray bytes;
        qint64 startOffset = 0;
        bool wasFullResponse = false;
        qint64 totalSize = 0;
        std::optional<QString> etag;  // the reply's validators, as sent
        std::optional<QString> lastModified;
    };

    struct StreamResult {
        qint64 bytesWritten = 0;
        std::optional<QString> etag;
        std::optional<QString> lastModified;
        qint64 totalSize = -1;  // -1: the reply did not tell
    };

    struct ContentRange {
        qint64 start = 0;
        qint64 end = 0;
        qint64 total = 0;
    };

    // Takes a whole file's 200 reply where it arrives (see downloadWholeWith).
    using WholeReplyHandler = std::function<void(const ChunkResult& reply)>;

    // (bytes of the file now present, expected total or -1); runs on the main thread.
    using Progress = std::function<void(qint64 present, qint64 total)>;
    // (ETag, Last-Modified) of the accepted reply, before any byte is written.
    using HeadersCallback = std::function<void(std::optional<QString> etag, std::optional<QString> lastModified)>;

    // What a streamed download may be told besides where to start.
    struct StreamOptions {
        Progress progress;                  // empty: none
        std::optional<QString> ifRange;     // sent with the Range of a resumed download
        HeadersCallback onResponseHeaders;  // empty: none
    };

    DownloadAPI(std::shared_ptr<AuthorizedTransport> transport, std::shared_ptr<HttpSession> urlSession);

    // 60 s idle limit, one day per exchange (on `clock`), same-origin redirects
    // only. `extraCaCertificatesFile` as in HttpSessionOptions.
    static std::shared_ptr<HttpSession> makeTransferSession(
        Clock& clock, QString extraCaCertificatesFile = HttpSessionOptions::defaultExtraCaCertificatesFile());

    std::shared_ptr<BandwidthThrottle> downloadThrottle;  // paces downloadStream only

    AuthorizedTransport& transport() const { return *transport_; }
    const std::shared_ptr<HttpSession>& urlSession() const { return urlSession_; }

    QCoro::Task<DownloadMetadata> fetchMetadata(QString fileId, CancellationToken cancel) const;
    QCoro::Task<ChunkResult> downloadChunk(QString fileId, std::optional<qint64> offset,
                                           std::optional<qint64> maxLength, CancellationToken cancel) const;
    // downloadChunk of the whole file (no Range header) whose 200 reply is
    // first handed, as downloadChunk returns it, to `onWholeReply` on the
    // session's transfer thread the moment it has arrived: a small file's
    // disk steps then run there, without a trip to another thread. The reply
    // then comes back as from downloadChunk, even if `cancel` fires meanwhile.
    // `onWholeReply` is not called for any other reply, for a failed or
    // cancelled exchange, or on a session without a transfer thread; it must
    // not throw, and what it writes is read only after this call returns.
    QCoro::Task<ChunkResult> downloadWholeWith(QString fileId, WholeReplyHandler onWholeReply,
                                               CancellationToken cancel) const;
    // The whole file (no Range header). A body longer than `readLimit` is cut:
    // the first `readLimit` bytes are returned and the exchange is aborted, so
    // a server that sends more than it listed never costs more memory than
    // the limit. Any status but 200 throws DownloadError::server.
    QCoro::Task<QByteArray> downloadWhole(QString fileId, qint64 readLimit, CancellationToken cancel) const;
    // `destination` stays open and owned by the caller; for a partial reply the
    // bytes go at its current position (the caller seeks to `offset`); for a
    // whole reply after offset > 0 the file is emptied first.
    QCoro::Task<StreamResult> downloadStream(QString fileId, qint64 offset, std::shared_ptr<QFile> destination,
                                             StreamOptions options, CancellationToken cancel) const;

    static std::optional<ContentRange> parseContentRange(QByteArrayView header);
    static std::optional<QString> parseContentDispositionFilename(const std::optional<QString>& header);

    static constexpr qint64 streamBlockSize = 65'536;

private:
    std::shared_ptr<AuthorizedTransport> transport_;
    std::shared_ptr<HttpSession> urlSession_;

    friend struct DownloadApiCalls;
};

}  // namespace quillborn
