/*
 * Decides whether a URL may reach the browser: it must be valid and absolute, with a host and web
 * scheme.
 */
#include "platform/url_opener.h"

namespace quillborn::platform {

bool isOpenableWebUrl(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace quillborn::platform
