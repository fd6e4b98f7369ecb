#pragma once

// The program QuillbornBackup put together: the service client and the root
// model, the launch handling, the single instance, the tray and the main
// window. main() builds one over the real system (ProcessServices); tests
// build one over a scripted service end.
//
//   ShellApplication shell(options, services.seams());
//   if (std::optional<int> status = shell.launch()) return *status;   // a second launch ends here
//   return app.exec();
//
// Start-up: the delegate decides (login item or not) once the event loop
// runs; the bootstrap starts then, at most once per process, whether or not
// the window is ever opened.

#include "app/daemon_manager.h"
#include "app/update_framework.h"
#include "ui/components/return_key_presses.h"
#include "ui/shell/app_delegate.h"
#include "ui/shell/app_view_model.h"
#include "ui/shell/check_for_updates_view_model.h"
#include "ui/shell/main_window.h"
#include "ui/shell/shell_options.h"
#include "ui/shell/single_instance.h"
#include "ui/shell/tray_icon.h"
#include "ui/shell/tray_status_view_model.h"

#include <QObject>
#include <QQmlEngine>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn::ui {

struct ShellSeams {
    app::DaemonManagerOptions manager;
    app::UpdateFramework* updater = nullptr;  // must outlive the shell
    QString feedUrl;
    // Quits the program (the tray's "Avsluta"); null: QCoreApplication::quit.
    std::function<void()> quit;
};

class ShellApplication : public QObject {
    Q_OBJECT
public:
    ShellApplication(ShellOptions options, ShellSeams seams, QObject* parent = nullptr);
    ~ShellApplication() override;

    // Claims the single instance. A second launch hands its request to the
    // running one and gets its exit status back; the first one gets none
    // and goes on (its launch completes once the event loop runs).
    std::optional<int> launch();

    app::DaemonManager& daemon() { return *daemon_; }
    AppDelegate& delegate() { return *delegate_; }
    AppViewModel& appViewModel() { return *appViewModel_; }
    TrayStatusViewModel& trayViewModel() { return *trayViewModel_; }
    TrayIcon& tray() { return *tray_; }
    MainWindow& mainWindow() { return *mainWindow_; }
    CheckForUpdatesViewModel& checkForUpdates() { return *checkForUpdates_; }
    QQmlEngine& engine() { return *engine_; }

private:
    void finishLaunching();
    void handleRequest(const QByteArray& request);

    ShellOptions options_;
    ShellSeams seams_;
    std::unique_ptr<app::DaemonManager> daemon_;
    std::unique_ptr<app::UpdateRelaunchGate> updateGate_;
    AppDelegate* delegate_;
    AppViewModel* appViewModel_;
    TrayStatusViewModel* trayViewModel_;
    CheckForUpdatesViewModel* checkForUpdates_;
    SingleInstance* instance_;
    ReturnKeyPresses* returnKeys_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<MainWindow> mainWindow_;
    log::Logger log_;
};

}  // namespace quillborn::ui
