#include "platform/testing/recording_url_opener.h"

namespace quillborn::platform::testing {

bool RecordingUrlOpener::open(const QUrl& url) {
    if (!isOpenableWebUrl(url)) {
        return false;
    }
    m_opened.append(url);
    if (m_browser) {
        m_browser(url);
    }
    return true;
}

}  // namespace quillborn::platform::testing
