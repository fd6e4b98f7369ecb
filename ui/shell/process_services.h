#pragma once

// The real system under the program: the clock, the application's
// preferences, desktop notifications, the browser, systemctl and signals,
// the update feed, the worker threads, and where the service listens and
// what it must be.
// Built once in main (the end-to-end test builds the same).

#include "app/desktop_notifier.h"
#include "app/feed_update_framework.h"
#include "app/process_runner.h"
#include "app/service_process_control.h"
#include "contract/branding_settings.h"
#include "core/clock.h"
#include "core/preferences.h"
#include "platform/url_opener.h"
#include "ui/shell/shell_application.h"
#include "ui/shell/shell_options.h"

#include <QNetworkAccessManager>
#include <QThreadPool>
#include <memory>

namespace quillborn::ui {

class ProcessServices {
public:
    explicit ProcessServices(const ShellOptions& options);
    ~ProcessServices();

    ShellSeams seams();

    Clock& clock() { return clock_; }
    PreferencesStore& preferences() { return preferences_; }
    app::FeedUpdateFramework& updater() { return *updater_; }

private:
    ShellOptions options_;
    SystemClock clock_;
    BrandingSettings branding_;
    PreferencesStore preferences_;
    std::unique_ptr<app::DesktopNotifier> notifier_;
    std::unique_ptr<platform::UrlOpener> browser_;
    app::SystemProcessRunner runner_;
    app::SystemProcessHost host_;
    // The program's one pool for work off the main thread: the manager's and
    // that of every screen made from it.
    QThreadPool workers_;
    QNetworkAccessManager network_;
    std::unique_ptr<app::FeedUpdateFramework> updater_;
};

}  // namespace quillborn::ui
