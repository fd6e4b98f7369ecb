#pragma once

#include <QByteArray>

namespace quillborn {

// The product's identification headers sent with every REST request.
QByteArray clientOemHeader();        // "X-OEM"
QByteArray clientUserAgentHeader();  // "User-Agent"

}  // namespace quillborn
