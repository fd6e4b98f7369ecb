#pragma once

#include "platform/url_opener.h"

namespace quillborn::platform {

// UrlOpener through QDesktopServices (xdg-open and the portal underneath).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

}  // namespace quillborn::platform
