#pragma once

// Opens a web address in the user's default browser.

#include <QUrl>

namespace quillborn::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Returns false, without opening anything, for an address that is not an
    // absolute http or https URL, or when the desktop could not open it.
    virtual bool open(const QUrl& url) = 0;
};

// Only absolute http(s) addresses with a host may reach the browser: a file:
// or custom-scheme URL from outside input could start other programs.
bool isOpenableWebUrl(const QUrl& url);

}  // namespace quillborn::platform
