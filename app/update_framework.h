#pragma once

// What the application needs of a self-update framework, and its answers to
// it. The framework reads the update feed and reports a newer version; it
// never downloads or runs code here: this tree holds no implementation but
// the scriptable fake in testing/.
//
//   UpdateRelaunchGate gate(manager, Branding::UpdateFeed::feedURL(settings));
//   framework.setDelegate(&gate);   // the framework asks the gate before it relaunches

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <functional>

namespace quillborn::app {

class DaemonManager;

class UpdateFrameworkDelegate {
public:
    virtual ~UpdateFrameworkDelegate() = default;
    // The appcast address the framework reads.
    virtual QString feedUrl() const = 0;
    // A found update is about to be installed. True: the installation waits
    // until `install` is invoked; false: it goes on at once.
    virtual bool postponeRelaunch(std::function<void()> install) = 0;
    // The last step before the relaunch: the service must be gone.
    virtual QCoro::Task<void> willRelaunch() = 0;
};

// What a check the user asked for found.
struct UpdateCheckOutcome {
    enum class Kind { UpToDate, Found, Failed };
    Kind kind = Kind::UpToDate;
    QString version;  // Found: the newer version
    QString error;    // Failed: why, in English for the log
};

class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    virtual void setDelegate(UpdateFrameworkDelegate* delegate) = 0;
    // Whether a check may be started now (the menu command follows it).
    virtual bool canCheckForUpdates() const = 0;
    // `observer` runs on the main thread whenever canCheckForUpdates() changes.
    virtual void setCanCheckObserver(std::function<void()> observer) = 0;
    // A check the user asked for; what it finds goes to the delegate.
    virtual void checkForUpdates() = 0;
    // `observer` runs on the main thread when a check ends, so the screen
    // where the user asked can say what it found. A framework that shows
    // its own answer need not call it.
    virtual void setCheckFinishedObserver(std::function<void(const UpdateCheckOutcome&)> observer) {
        Q_UNUSED(observer);
    }
};

// The application's delegate: holds an installation back while a restore
// runs and stops the service in order before the bundle is replaced.
class UpdateRelaunchGate final : public UpdateFrameworkDelegate {
public:
    UpdateRelaunchGate(DaemonManager* manager, QString feedUrl);
    ~UpdateRelaunchGate() override;

    QString feedUrl() const override;
    bool postponeRelaunch(std::function<void()> install) override;
    QCoro::Task<void> willRelaunch() override;

private:
    QPointer<DaemonManager> manager_;
    QString feedUrl_;
};

}  // namespace quillborn::app
