#pragma once

// AppViewModel: the application's root model. It holds the coarse sign-in
// state the main window follows and runs the start-up sequence against the
// service, once per process:
//
//   register the service (user units, or a direct start) -> ping
//   -> heal: only when the ping was refused (not timed out) and systemd
//      reports the service's pid: stop it (SIGTERM, then SIGKILL, off the
//      main thread), ping once more
//   -> wipe the former layout's secrets (once per installation)
//   -> subscribe to events -> read the sign-in state -> signed in? follow-ups
//
// The signed-in follow-ups run strictly in order, each awaited, none
// stopping the chain when it fails: registration, selections, storage,
// policy, the schedule push, the transfer-settings push (not awaited), the
// guide-flag migration, the one-time login-item registration. A second
// caller joins the run in progress.
//
// A service that comes back after it was lost is a new process that knows
// nothing of this application's settings: the sign-in state is read again
// and, signed in, the follow-ups run again (registration first, so that the
// next backup is accepted).
//
// The bridge from the service's reported sign-in state to authState lives
// here rather than in the window, so a login-item launch that never opens
// the window still follows sign-ins, and a window opened later shows the
// state as it is. It reacts to changes of the reported kind only.
//
// Main thread only.

#include "app/daemon_manager.h"
#include "core/shared_task.h"
#include "ui/components/screen_context.h"
#include "ui/shell/presentation.h"

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace quillborn::ui {

class AppViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program makes the one root model.")
    Q_PROPERTY(quillborn::ui::Shell::AuthState authState READ authState NOTIFY authStateChanged)
    // The text of the error state; empty in the others.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY authStateChanged)
    Q_PROPERTY(quillborn::ui::Shell::Presentation presentation READ presentation NOTIFY presentationChanged)
    // Why the browser sign-in could not be started; empty when it could.
    Q_PROPERTY(QString signInError READ signInError NOTIFY signInErrorChanged)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString welcomeSubtitle READ welcomeSubtitle CONSTANT)
    Q_PROPERTY(QUrl cloudLogo READ cloudLogo CONSTANT)
    // What the screens are handed: the client's slices and commands, from
    // which each feature makes its view models.
    Q_PROPERTY(quillborn::ui::ScreenContext* context READ context CONSTANT)
public:
    explicit AppViewModel(app::DaemonManager& daemon, QObject* parent = nullptr);
    ~AppViewModel() override;

    app::DaemonManager& daemon() { return *daemon_; }
    ScreenContext* context() const { return context_; }
    AuthState authState() const { return authState_; }
    QString errorMessage() const { return errorMessage_; }
    Presentation presentation() const { return presentation_; }
    QString signInError() const;
    static QString displayName();
    static QString welcomeSubtitle();
    static QUrl cloudLogo();
    bool bootstrapStarted() const { return bootstrapStarted_; }

    // The start-up sequence, the first time only; later calls return at once.
    QCoro::Task<void> bootstrapIfNeeded();
    // The start-up sequence again (the error view's retry). Never throws.
    QCoro::Task<void> bootstrap();
    // Runs the signed-in follow-ups, or joins the run in progress.
    QCoro::Task<void> onSignedIn();
    // Starts the browser sign-in through the service.
    QCoro::Task<void> signIn();

    // For the views: each starts its command and returns at once.
    Q_INVOKABLE void startSignIn();
    // A retry while a start-up sequence runs is ignored: one at a time.
    Q_INVOKABLE void retry();

signals:
    void authStateChanged();
    void presentationChanged();
    void signInErrorChanged();
    // The guide went away: the window shows its overview tab again.
    void guideEnded();

private:
    void setAuthState(AuthState state, QString errorMessage = {});
    void followReportedSignIn();
    void followServiceReturn();
    // Reads the service's sign-in state; signed in, runs the follow-ups.
    QCoro::Task<void> readSignInState(bool otherwiseSignedOut);
    void followOnboardingStep();
    void updatePresentation();
    QCoro::Task<void> runBootstrap();
    QCoro::Task<void> runFollowUps();
    void startDetached(QCoro::Task<void> task, const QString& what);

    QPointer<app::DaemonManager> daemon_;
    ScreenContext* context_;
    log::Logger log_;
    AuthState authState_ = AuthState::Loading;
    QString errorMessage_;
    Presentation presentation_ = Presentation::Connecting;
    app::AccountState::SignInKind reportedKind_;
    app::SettingsState::OnboardingStep lastStep_;
    bool bootstrapStarted_ = false;
    int bootstrapsRunning_ = 0;
    SharedTask<void> followUps_;
    quint64 followUpsSerial_ = 0;
};

}  // namespace quillborn::ui
