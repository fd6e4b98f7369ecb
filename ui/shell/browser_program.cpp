/*
 * Splits a configured command line once, then starts that program detached for each address that
 * passes the checks.
 */
#include "ui/shell/browser_program.h"

#include <QDir>
#include <QProcess>

namespace quillborn::ui {

BrowserProgram::BrowserProgram(const QString& commandLine) {
    arguments_ = QProcess::splitCommand(commandLine);
    if (!arguments_.isEmpty()) {
        program_ = arguments_.takeFirst();
    }
}

bool BrowserProgram::open(const QUrl& url) {
    // An empty command line leaves program_ empty, which is not an absolute path, so it is refused
    // here as well.
    if (!platform::isOpenableWebUrl(url) || !QDir::isAbsolutePath(program_)) {
        return false;
    }
    QProcess process;
    process.setProgram(program_);
    process.setArguments(arguments_ + QStringList{url.toString(QUrl::FullyEncoded)});
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

}  // namespace quillborn::ui
