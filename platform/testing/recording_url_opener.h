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

    explicit RecordingUrlOpener(Browser browser = {}) : m_browser(std::move(browser)) {}

    bool open(const QUrl& url) override;

    const QList<QUrl>& opened() const { return m_opened; }

private:
    Browser m_browser;
    QList<QUrl> m_opened;
};

}  // namespace quillborn::platform::testing
