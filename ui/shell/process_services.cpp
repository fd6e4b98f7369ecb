#include "ui/shell/process_services.h"

#include "contract/branding.h"
#include "contract/ipc_constants.h"
#include "ipc/socket_location.h"
#include "platform/desktop_url_opener.h"
#include "ui/shell/browser_program.h"

#include <QCoreApplication>

namespace quillborn::ui {

ProcessServices::ProcessServices(const ShellOptions& options)
    : options_(options),
      branding_(BrandingSource::fromProcess()),
      // The application's own settings live in its standard domain.
      preferences_(Branding::bundleIdentifier(), PreferencesStore::defaultRootDir()),
      notifier_(std::make_unique<app::DesktopNotifier>(Branding::displayName())) {
    if (options_.browser.isEmpty()) {
        browser_ = std::make_unique<platform::DesktopUrlOpener>();
    } else {
        browser_ = std::make_unique<BrowserProgram>(options_.browser);
    }
    updater_ = std::make_unique<app::FeedUpdateFramework>(
        app::FeedUpdateOptions{.currentVersion = branding_.displayVersion(), .network = &network_});
}

ProcessServices::~ProcessServices() = default;

ShellSeams ProcessServices::seams() {
    ShellSeams seams;
    app::DaemonManagerOptions& manager = seams.manager;
    manager.connection.socketPath = ipc::socketPathInRuntimeDir(IPCConstants::machServiceName);
    manager.connection.servicePolicy = ipc::PeerPolicy::forPrograms({options_.serviceProgram});
    manager.connection.clock = &clock_;
    manager.preferences = &preferences_;
    manager.clock = &clock_;
    manager.notifier = notifier_.get();
    manager.urlOpener = browser_.get();
    manager.processRunner = &runner_;
    manager.processHost = &host_;
    manager.workers = &workers_;
    manager.identityBase = Branding::identityBase(branding_);
    manager.unitDirectory = options_.unitDirectory;
    manager.serviceProgram = options_.serviceProgram;
    // The service trusts the application installed beside it; one that runs
    // from elsewhere (a build folder) and starts the service itself names
    // itself, as the user could on the command line.
    manager.serviceArguments = {QStringLiteral("--allow-peer"), QCoreApplication::applicationFilePath()};
    manager.loginItem.installPrefixes = options_.installPrefixes;
    seams.updater = updater_.get();
    seams.feedUrl = Branding::UpdateFeed::feedURL(branding_);
    return seams;
}

}  // namespace quillborn::ui
