#pragma once

#include "api/authorized_transport.h"
#include "api/http_session.h"
#include "api/quillborn_session.h"

namespace quillborn {

// The request for one file's download URL with the standard transfer headers.
// Throws DownloadError::transport for an identifier or URL that cannot be sent.
HttpRequest downloadRequest(const QuillbornSession& session, const QString& fileId, QByteArray method);

// transport.send() with its refusals as download errors: signed out is
// `unauthorized`, a URL that is not https is `transport`.
QCoro::Task<HttpResponse> sendDownloadRequest(std::shared_ptr<AuthorizedTransport> transport,
                                              AuthorizedTransport::BuildRequest build,
                                              AuthorizedTransport::Exchange exchange, CancellationToken cancel);

}  // namespace quillborn
