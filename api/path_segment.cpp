/*
 * Turns a server identifier into text for one URL path segment, rejecting first the values that
 * encoding cannot make usable.
 */
#include "api/path_segment.h"

#include "api/api_error.h"

#include <QUrl>

namespace quillborn {

QString pathSegment(const QString& identifier) {
    if (identifier.isEmpty()) {
        throw APIError::encoding(QStringLiteral("An empty identifier cannot name a server item"));
    }
    if (identifier == QLatin1String(".") || identifier == QLatin1String("..")) {
        throw APIError::encoding(
            QStringLiteral("The identifier \"%1\" cannot stand as a path segment").arg(identifier));
    }
    // The encoded bytes are plain ASCII, so Latin-1 loses nothing: "a/b" becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

}  // namespace quillborn
