#include "api/download_request.h"

#include "api/download_error.h"
#include "api/path_segment.h"
#include "api/transfer_headers.h"

namespace quillborn {

HttpRequest downloadRequest(const QuillbornSession& session, const QString& fileId, QByteArray method) {
    QString segment;
    try {
        segment = pathSegment(fileId);
    } catch (const std::exception&) {
        throw DownloadError::transport(QStringLiteral("Invalid file identifier for a download URL"));
    }
    HttpRequest request;
    request.method = std::move(method);
    request.url = QUrl(session.apiURL + QStringLiteral("/download/files/") + segment, QUrl::StrictMode);
    if (!request.url.isValid())
        throw DownloadError::transport(QStringLiteral("Invalid download URL"));
    transfer_headers::addStandard(request, session);
    return request;
}

QCoro::Task<HttpResponse> sendDownloadRequest(std::shared_ptr<AuthorizedTransport> transport,
                                              AuthorizedTransport::BuildRequest build,
                                              AuthorizedTransport::Exchange exchange, CancellationToken cancel) {
    try {
        co_return co_await transport->send(build, exchange, cancel);
    } catch (const RequestRefused& refused) {
        if (refused.reason() == RequestRefused::Reason::signedOut)
            throw DownloadError::unauthorized();
        throw DownloadError::transport(refused.description());
    }
}

}  // namespace quillborn
