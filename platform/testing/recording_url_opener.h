#pragma once

// A UrlOpener that records what it was asked to open and hands each address
// to an optional callback (a test's scripted browser).

#include "platform/url_opener.h"

#include <QList>
#include <functional>

namespace quillborn::platform::testing {

class RecordingUrlOpener final : public UrlOpener {
public:
    using Browser = std::function<void(const QUrl&)>;

    explicit RecordingUrlOpener(Browser browser = {}) : browser_(std::move(browser)) {}

    bool open(const QUrl& url) override;

    const QList<QUrl>& opened() const { return opened_; }

private:
    Browser browser_;
    QList<QUrl> opened_;
};

}  // namespace quillborn::platform::testing
