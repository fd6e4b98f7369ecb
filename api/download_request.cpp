#include "api/download_request.h"

#include "api/download_error.h"
#include "api/path_segment.h"
#include "api/transfer_headers.h"

namespace quillborn {

namespace {

// The service's address as last parsed on this thread. Parsing it again for
// every download (its host above all) cost more than the rest of the request;
// a file's URL is this one with its path extended.
struct ParsedApiUrl {
    QString text;
    QUrl url;
};

QUrl downloadUrl(const QString& apiURL, const QString& segment) {
    static const QString kDownloadPath = QStringLiteral("/download/files/");
    thread_local ParsedApiUrl parsed;
    if (parsed.text != apiURL || parsed.url.isEmpty()) {
        parsed.url = QUrl(apiURL, QUrl::StrictMode);
        parsed.text = apiURL;
    }
    // The text appended after a query or a fragment would land in it, not
    // in the path: such an address is parsed whole, as written.
    if (!parsed.url.isValid() || parsed.url.hasQuery() || parsed.url.hasFragment()) {
        return QUrl(apiURL + kDownloadPath + segment, QUrl::StrictMode);
    }
    QUrl url = parsed.url;
    url.setPath(parsed.url.path(QUrl::FullyEncoded) + kDownloadPath + segment, QUrl::StrictMode);
    return url;
}

}  // namespace

HttpRequest downloadRequest(const QuillbornSession& session, const QString& fileId, QByteArray method) {
    QString segment;
    try {
        segment = pathSegment(fileId);
    } catch (const std::exception&) {
        throw DownloadError::transport(QStringLiteral("Invalid file identifier for a download URL"));
    }
    HttpRequest request;
    request.method = std::move(method);
    request.url = downloadUrl(session.apiURL, segment);
    if (!request.url.isValid())
        throw DownloadError::transport(QStringLiteral("Invalid download URL"));
    transfer_headers::addStandard(request, session);
    return request;
}

QCoro::Task<HttpResponse> sendDownloadRequest(std::shared_ptr<AuthorizedTransport> transport,
                                              AuthorizedTransport::BuildRequest build,
                                              AuthorizedTransport::Exchange exchange, CancellationToken cancel) {
    try {
        co_return co_await transport->send(std::move(build), std::move(exchange), cancel);
    } catch (const RequestRefused& refused) {
        if (refused.reason() == RequestRefused::Reason::signedOut)
            throw DownloadError::unauthorized();
        throw DownloadError::transport(refused.description());
    }
}

}  // namespace quillborn
