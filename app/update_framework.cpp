#include "app/update_framework.h"

#include "app/daemon_manager.h"

namespace quillborn::app {

UpdateRelaunchGate::UpdateRelaunchGate(DaemonManager* manager, QString feedUrl)
    : manager_(manager), feedUrl_(std::move(feedUrl)) {}

UpdateRelaunchGate::~UpdateRelaunchGate() = default;

QString UpdateRelaunchGate::feedUrl() const {
    return feedUrl_;
}

bool UpdateRelaunchGate::postponeRelaunch(std::function<void()> install) {
    // Without the manager there is nobody to stop the service in order;
    // willRelaunch still makes sure it is gone.
    if (!manager_) {
        return false;
    }
    manager_->requestUpdateInstall(std::move(install));
    return true;
}

QCoro::Task<void> UpdateRelaunchGate::willRelaunch() {
    QPointer<DaemonManager> manager = manager_;
    if (!manager) {
        co_return;
    }
    const log::Logger log(log::kLibrarySubsystem, QStringLiteral("Updater"));
    const QString outcome = co_await manager->terminateDaemon();
    log.notice(QStringLiteral("Relaunch notice: daemon %1"), {log::pub(outcome)});
}

}  // namespace quillborn::app
