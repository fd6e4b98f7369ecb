/*
 * Hands a URL to the desktop only once isOpenableWebUrl has accepted it.
 */
#include "platform/desktop_url_opener.h"

#include <QDesktopServices>

namespace quillborn::platform {

bool DesktopUrlOpener::open(const QUrl& url) {
    if (!isOpenableWebUrl(url)) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

}  // namespace quillborn::platform
