#pragma once

#include "api/http_session.h"
#include "api/quillborn_session.h"

namespace quillborn::transfer_headers {

// "Authorization", "X-OEM" and "User-Agent", in this order, for a transfer request.
void addStandard(HttpRequest& request, const QuillbornSession& session);

QByteArray oem();
QByteArray userAgent();

}  // namespace quillborn::transfer_headers
