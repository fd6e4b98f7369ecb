/*
 * Records each URL that passes isOpenableWebUrl before handing it to the optional browser
 * callback; refused URLs reach neither.
 */
#include "platform/testing/recording_url_opener.h"

namespace quillborn::platform::testing {

bool RecordingUrlOpener::open(const QUrl& url) {
    if (!isOpenableWebUrl(url)) {
        return false;
    }
    opened_.append(url);
    if (browser_) {
        browser_(url);
    }
    return true;
}

}  // namespace quillborn::platform::testing
