#include "api/client_headers.h"

namespace quillborn {

// Placeholder values until the shared product constants are available.
QByteArray clientOemHeader() {
    return "Quillborn Mac";
}

QByteArray clientUserAgentHeader() {
    return "QuillbornBackup-mac/0.0";
}

}  // namespace quillborn
