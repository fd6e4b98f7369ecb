#include "api/client_headers.h"

#include "contract/branding.h"

namespace quillborn {

QByteArray clientOemHeader() {
    return Branding::Headers::oem().toUtf8();
}

QByteArray clientUserAgentHeader() {
    return Branding::Headers::userAgent().toUtf8();
}

}  // namespace quillborn
