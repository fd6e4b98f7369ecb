/*
 * Decides what a launch or a reopen does to the windows and announces it through signals. A
 * login-item launch, real or simulated, switches to the Accessory policy and asks for the launch
 * windows to be closed. Other launches, and a reopen with nothing visible, ask for a window
 * through requestWindow.
 */
#include "ui/shell/app_delegate.h"

namespace quillborn::ui {

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), log_(log::kLibrarySubsystem, QStringLiteral("Launch")) {}

bool AppDelegate::autostartSimulated(const QProcessEnvironment& environment) {
    return environment.contains(kAutostartVariable) && environment.value(kAutostartVariable) == QLatin1String("1");
}

void AppDelegate::setActivationPolicy(ActivationPolicy policy) {
    if (activationPolicy_ == policy) {
        return;
    }
    activationPolicy_ = policy;
    emit activationPolicyChanged();
}

void AppDelegate::didFinishLaunching(bool loginItem, bool simulated, int windowCount) {
    const bool launchedAsLoginItem = loginItem || simulated;
    if (launchedAsLoginItem_ != launchedAsLoginItem) {
        launchedAsLoginItem_ = launchedAsLoginItem;
        emit launchedAsLoginItemChanged();
    }
    log_.notice(QStringLiteral("Did finish launching: loginItem=%1 simulated=%2 windows=%3"),
                {log::pub(int(loginItem)), log::pub(int(simulated)), log::pub(windowCount)});
    // The flag and the policy are both set before the close request goes out, so its handlers
    // already see the final state.
    if (launchedAsLoginItem) {
        setActivationPolicy(ActivationPolicy::Accessory);
        emit closeLaunchWindowsRequested();
        return;
    }
    requestWindow();
}

bool AppDelegate::shouldHandleReopen(bool hasVisibleWindows) {
    log_.debug(QStringLiteral("Reopen requested, hasVisibleWindows=%1"), {log::pub(int(hasVisibleWindows))});
    if (!hasVisibleWindows) {
        requestWindow();
    }
    return true;
}

void AppDelegate::requestWindow() {
    // A growing count makes each request a new value, so a second request in a row still counts as
    // a change.
    ++windowOpenRequests_;
    emit windowOpenRequestsChanged(windowOpenRequests_);
}

}  // namespace quillborn::ui
