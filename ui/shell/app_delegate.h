#pragma once

// How this launch began and when the main window is wanted. The delegate
// never opens a window itself: it counts requests (windowOpenRequests, only
// ever +1), and the window's owner opens or raises the main window for each
// new one.
//
// A login-item launch (--login-item, or QUILLBORN_AUTOSTART set to exactly
// "1") stays in the tray: accessory, any launch window closed, no request.
// Any other launch asks for the window once. A reopen (the program started
// again while it runs) asks again when no window is visible. The program
// never quits because its last window closed.

#include "core/log.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QProcessEnvironment>

namespace quillborn::ui {

class AppDelegate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program makes the one delegate.")
    Q_PROPERTY(bool launchedAsLoginItem READ launchedAsLoginItem NOTIFY launchedAsLoginItemChanged)
    Q_PROPERTY(int windowOpenRequests READ windowOpenRequests NOTIFY windowOpenRequestsChanged)
    Q_PROPERTY(ActivationPolicy activationPolicy READ activationPolicy NOTIFY activationPolicyChanged)
public:
    // Regular: the program shows in the task bar with its window. Accessory:
    // the tray icon only.
    enum class ActivationPolicy { Regular, Accessory };
    Q_ENUM(ActivationPolicy)

    static inline const QString kAutostartVariable = QStringLiteral("QUILLBORN_AUTOSTART");

    explicit AppDelegate(QObject* parent = nullptr);

    // Exactly "1" counts; "true", "01" and the like do not.
    static bool autostartSimulated(const QProcessEnvironment& environment);

    bool launchedAsLoginItem() const { return launchedAsLoginItem_; }
    int windowOpenRequests() const { return windowOpenRequests_; }
    ActivationPolicy activationPolicy() const { return activationPolicy_; }
    void setActivationPolicy(ActivationPolicy policy);

    // Once, when the program is up: `loginItem` is the login-item argument,
    // `simulated` the environment's say, `windowCount` the top-level windows
    // that exist now (logged).
    void didFinishLaunching(bool loginItem, bool simulated, int windowCount);
    // The program was started again while this one runs. Always true.
    bool shouldHandleReopen(bool hasVisibleWindows);
    // Closing the last window only hides the program into the tray.
    static constexpr bool shouldTerminateAfterLastWindowClosed() { return false; }

signals:
    void launchedAsLoginItemChanged();
    void windowOpenRequestsChanged(int requests);
    void activationPolicyChanged();
    // The login-item launch wants every launch window closed.
    void closeLaunchWindowsRequested();

private:
    void requestWindow();

    log::Logger log_;
    bool launchedAsLoginItem_ = false;
    int windowOpenRequests_ = 0;
    ActivationPolicy activationPolicy_ = ActivationPolicy::Regular;
};

}  // namespace quillborn::ui
