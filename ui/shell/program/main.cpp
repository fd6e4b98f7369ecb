// QuillbornBackup: the desktop application. A tray icon for as long as it
// runs, a main window when asked for, and the service behind both.

#include "ui/components/controls_style.h"
#include "ui/shell/desktop_integration.h"
#include "ui/shell/process_services.h"
#include "ui/shell/shell_application.h"

#include <QApplication>
#include <QProcessEnvironment>

using namespace quillborn;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Closing the last window hides the program into the tray.
    QApplication::setQuitOnLastWindowClosed(ui::AppDelegate::shouldTerminateAfterLastWindowClosed());
    ui::pinControlsStyle();
    const ui::DesktopIntegration desktop(app);

    const ui::ShellOptions options = ui::ShellOptions::read(
        QApplication::arguments(), QProcessEnvironment::systemEnvironment(), QApplication::applicationDirPath());
    ui::ProcessServices services(options);
    ui::ShellApplication shell(options, services.seams());
    if (const std::optional<int> status = shell.launch()) {
        return *status;
    }
    return app.exec();
}
