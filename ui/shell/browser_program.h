#pragma once

// Opens web addresses with one given program instead of the desktop's
// browser: QUILLBORN_BROWSER names it, with any leading arguments ("PROGRAM
// browse --ca FILE"; the demo and the end-to-end test use a stand-in that
// follows the storage emulator's sign-in page). The address goes last; the
// line is split as a command line is, but no shell ever runs it.

#include "platform/url_opener.h"

#include <QString>
#include <QStringList>

namespace quillborn::ui {

class BrowserProgram final : public platform::UrlOpener {
public:
    static inline const QString kVariable = QStringLiteral("QUILLBORN_BROWSER");

    explicit BrowserProgram(const QString& commandLine);
    bool open(const QUrl& url) override;

private:
    QString program_;
    QStringList arguments_;
};

}  // namespace quillborn::ui
