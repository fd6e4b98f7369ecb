#include "api/client_headers.h"

#include "contract/branding.h"

namespace quillborn {

// Fixed for the program's life, and sent with every request: encoded once.
QByteArray clientOemHeader() {
    static const QByteArray oem = Branding::Headers::oem().toUtf8();
    return oem;
}

QByteArray clientUserAgentHeader() {
    static const QByteArray userAgent = Branding::Headers::userAgent().toUtf8();
    return userAgent;
}

}  // namespace quillborn
