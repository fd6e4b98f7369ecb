/*
 * Puts the session's bearer token and the shared client identification headers on a transfer
 * request.
 */
#include "api/transfer_headers.h"

#include "api/client_headers.h"

namespace quillborn::transfer_headers {

QByteArray oem() {
    return clientOemHeader();
}

QByteArray userAgent() {
    return clientUserAgentHeader();
}

// Appends without looking for existing entries, so a second call on one request would duplicate
// all three.
void addStandard(HttpRequest& request, const QuillbornSession& session) {
    request.headers.reserve(request.headers.size() + 3);
    request.headers.append(HttpHeader{"Authorization", "Bearer " + session.accessToken.toUtf8()});
    request.headers.append(HttpHeader{"X-OEM", oem()});
    request.headers.append(HttpHeader{"User-Agent", userAgent()});
}

}  // namespace quillborn::transfer_headers
