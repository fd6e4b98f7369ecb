#pragma once

#include <QByteArray>

namespace quillborn {

// The reply of calls whose success carries no JSON body. Any well-formed JSON
// value decodes into it; its content is ignored.
struct EmptyResponse {
    // Throws json::DecodeError when the bytes are not one JSON value.
    static EmptyResponse decode(const QByteArray& bytes);
};

}  // namespace quillborn
