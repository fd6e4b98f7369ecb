#pragma once

#include "api/http_session.h"
#include "api/quillborn_session.h"

namespace quillborn {

// The request for one file's download URL with the standard transfer headers.
// Throws DownloadError::transport for an identifier or URL that cannot be sent.
HttpRequest downloadRequest(const QuillbornSession& session, const QString& fileId, QByteArray method);

} // namespace quillborn
