/*
 * Keeps one sign-in state, and the presentation derived from it, in step with the service. A
 * bootstrap takes the daemon manager through its steps and then reads the sign-in state itself;
 * the signals connected in the constructor carry later changes. Each new sign-in state passes
 * through setAuthState, which recomputes the presentation, as does a change of onboarding step. A
 * bootstrap, a reported sign-in and a returning service can ask for the follow-ups at nearly the
 * same time, so onSignedIn shares one run between them.
 */
#include "ui/shell/app_view_model.h"

#include "contract/branding.h"
#include "ui/components/texts.h"

#include <exception>

namespace quillborn::ui {

namespace {

using SignInKind = app::AccountState::SignInKind;
using Step = app::SettingsState::OnboardingStep;

// One awaited follow-up. Each command handles and logs its own failure;
// anything thrown past that is logged here and the chain goes on.
QCoro::Task<void> runFollowUp(QPointer<app::DaemonManager> daemon, log::Logger log, const char* step,
                              QCoro::Task<void> (app::DaemonManager::*command)()) {
    // Checked at each step, since the manager may be destroyed while an earlier one is awaited;
    // the rest of the chain then passes through without doing anything.
    if (!daemon) {
        co_return;
    }
    try {
        co_await (daemon.data()->*command)();
    } catch (const std::exception& error) {
        log.error(QStringLiteral("Signed-in step %1 failed: %2"),
                  {log::pub(QString::fromLatin1(step)), log::pub(QString::fromUtf8(error.what()))});
    }
}

}  // namespace

// reportedKind_ and lastStep_ start from the current values, so the slots see only what changes
// from here on. A sign-in already reported by now is picked up by the bootstrap's own read.
AppViewModel::AppViewModel(app::DaemonManager& daemon, QObject* parent)
    : QObject(parent),
      daemon_(&daemon),
      context_(new ScreenContext(daemon.parts(), this)),
      log_(daemon.logger()),
      reportedKind_(daemon.account().signInKind()),
      lastStep_(daemon.settings().onboardingStep()) {
    connect(&daemon.account(), &app::AccountState::authStateChanged, this, &AppViewModel::followReportedSignIn);
    connect(&daemon.account(), &app::AccountState::signInErrorChanged, this, &AppViewModel::signInErrorChanged);
    connect(&daemon.settings(), &app::SettingsState::onboardingStepChanged, this, &AppViewModel::followOnboardingStep);
    connect(&daemon, &app::DaemonManager::serviceReturned, this, &AppViewModel::followServiceReturn);
}

AppViewModel::~AppViewModel() = default;

QString AppViewModel::signInError() const {
    return daemon_ ? daemon_->account().signInError() : QString();
}

QString AppViewModel::displayName() {
    return Branding::displayName();
}

QString AppViewModel::welcomeSubtitle() {
    return Branding::Strings::welcomeSubtitle();
}

QUrl AppViewModel::cloudLogo() {
    return QUrl(QStringLiteral("qrc:/quillborn/shell/%1.svg").arg(Branding::Assets::cloudLogo()));
}

QCoro::Task<void> AppViewModel::bootstrapIfNeeded() {
    if (bootstrapStarted_) {
        co_return;
    }
    // Set before anything is awaited, so the window's request and the
    // launch's never both start it.
    bootstrapStarted_ = true;
    co_await bootstrap();
}

QCoro::Task<void> AppViewModel::bootstrap() {
    QPointer<AppViewModel> self(this);
    // Counted, since bootstrap is public and calls may overlap; retry and followServiceReturn hold
    // back while it is above zero. The decrement below is reached after a failure too, because the
    // catch swallows it.
    ++bootstrapsRunning_;
    try {
        co_await runBootstrap();
    } catch (const std::exception& error) {
        if (self) {
            log_.error(QStringLiteral("Bootstrap failed: %1"), {log::pub(QString::fromUtf8(error.what()))});
        }
    }
    if (self) {
        --bootstrapsRunning_;
    }
}

QCoro::Task<void> AppViewModel::runBootstrap() {
    QPointer<app::DaemonManager> daemon = daemon_;
    const log::Logger log = log_;
    if (!daemon) {
        co_return;
    }
    co_await daemon->registerDaemon();
    if (!daemon) {
        co_return;
    }
    const app::PingOutcome ping = co_await daemon->ping();
    // Only a refusal heals: a service that is slow or absent runs into the
    // time limit, and killing it would not help.
    if (daemon && ping == app::PingOutcome::xpcRefused) {
        const std::optional<qint64> pid = co_await daemon->daemonPid();
        if (daemon && pid) {
            log.notice(QStringLiteral("Bootstrap: daemon pid %1 rejects XPC while launchd reports it running — "
                                      "killing and respawning"),
                       {log::pub(*pid)});
            const QString outcome = co_await daemon->terminateDaemon();
            log.notice(QStringLiteral("Bootstrap heal: daemon %1"), {log::pub(outcome)});
            if (daemon) {
                // The outcome of this second ping is not looked at: one run heals at most once and
                // goes on either way.
                co_await daemon->ping();
            }
        }
    }
    if (!daemon) {
        co_return;
    }
    co_await daemon->wipeLegacyKeychainItems();
    if (!daemon) {
        co_return;
    }
    // Comes before the sign-in state is read, so that a change right after the read can still
    // arrive as an event.
    co_await daemon->subscribeToEvents();
    if (!daemon) {
        co_return;
    }
    // The service's error text is not carried over here: the bridge shows
    // an error only when the service reports one while we run.
    co_await readSignInState(true);
}

// otherwiseSignedOut decides what a kind other than signed in means. With true, at start-up, an
// error, a loading state or no state at all becomes SignedOut, which ends the initial Loading;
// with false, authState_ is left alone.
QCoro::Task<void> AppViewModel::readSignInState(bool otherwiseSignedOut) {
    QPointer<AppViewModel> self(this);
    QPointer<app::DaemonManager> daemon = daemon_;
    if (!daemon) {
        co_return;
    }
    co_await daemon->refreshAuthState();
    if (!self || !daemon) {
        co_return;
    }
    const std::optional<AuthStateDTO>& reported = daemon->account().authState();
    if (reported && reported->kind == AuthStateDTO::Kind::signedIn) {
        setAuthState(AuthState::SignedIn);
        // Awaited, so when a bootstrap brought us here bootstrapsRunning_ stays raised until the
        // follow-ups are done.
        co_await onSignedIn();
    } else if (otherwiseSignedOut) {
        setAuthState(AuthState::SignedOut);
    }
}

QCoro::Task<void> AppViewModel::onSignedIn() {
    QPointer<AppViewModel> self(this);
    if (followUps_.isValid() && !followUps_.isFinished()) {
        const SharedTask<void> running = followUps_;
        co_await running.result(CancellationToken::none());
        co_return;
    }
    followUps_ = SharedTask<void>(runFollowUps());
    const quint64 serial = ++followUpsSerial_;
    const SharedTask<void> running = followUps_;
    co_await running.result(CancellationToken::none());
    // Clears only its own run. If run 1 ends and another caller starts run 2 before this one
    // resumes, followUpsSerial_ is 2 while serial is 1, and the newer run stays in place for
    // others to join.
    if (self && followUpsSerial_ == serial) {
        followUps_ = {};
    }
}

// Works on copies of the daemon pointer and the logger: nothing after the first await touches a
// member, so the steps do not depend on the model still being there.
QCoro::Task<void> AppViewModel::runFollowUps() {
    QPointer<app::DaemonManager> daemon = daemon_;
    const log::Logger log = log_;
    co_await runFollowUp(daemon, log, "startRegistration", &app::DaemonManager::startRegistrationViaDaemon);
    co_await runFollowUp(daemon, log, "refreshSelections", &app::DaemonManager::refreshSelections);
    co_await runFollowUp(daemon, log, "requestStorageRefresh", &app::DaemonManager::requestStorageRefresh);
    co_await runFollowUp(daemon, log, "refreshBackupPolicyInfo", &app::DaemonManager::refreshBackupPolicyInfo);
    if (!daemon) {
        co_return;
    }
    daemon->pushSchedule();
    fireAndForget(daemon->pushTransferSettings(), log, QStringLiteral("pushTransferSettings"));
    daemon->migrateOnboardingFlags();
    const app::AppPreferences& prefs = daemon->settings().preferences();
    if (prefs.onboardingCompleteSeen && prefs.backupAutomationArmed) {
        daemon->loginItem().autoRegisterIfNeeded();
    }
}

QCoro::Task<void> AppViewModel::signIn() {
    QPointer<AppViewModel> self(this);
    QPointer<app::DaemonManager> daemon = daemon_;
    if (!daemon) {
        co_return;
    }
    setAuthState(AuthState::Loading);
    co_await daemon->signInViaDaemon();
    // A failed start is known by its error text. After a successful one the state stays Loading
    // until the service reports a new kind and followReportedSignIn takes over.
    if (self && daemon && !daemon->account().signInError().isEmpty()) {
        setAuthState(AuthState::SignedOut);
    }
}

void AppViewModel::followServiceReturn() {
    // A start-up sequence under way reads the state and runs the follow-ups itself.
    if (!bootstrapStarted_ || bootstrapsRunning_ > 0) {
        return;
    }
    // Another kind than signed in is the bridge's to follow; an unchanged
    // sign-in still needs the follow-ups (joined, should the bridge run them).
    startDetached(readSignInState(false), QStringLiteral("service return"));
}

void AppViewModel::startSignIn() {
    startDetached(signIn(), QStringLiteral("signIn"));
}

void AppViewModel::retry() {
    if (bootstrapsRunning_ > 0) {
        return;
    }
    // A QCoro task runs at once up to its first suspension, so bootstrapsRunning_ is already
    // raised when a second click arrives during the sequence.
    startDetached(bootstrap(), QStringLiteral("bootstrap"));
}

void AppViewModel::startDetached(QCoro::Task<void> task, const QString& what) {
    fireAndForget(std::move(task), log_, what);
}

void AppViewModel::followReportedSignIn() {
    if (!daemon_) {
        return;
    }
    const SignInKind kind = daemon_->account().signInKind();
    if (kind == reportedKind_) {
        return;
    }
    // Stored for Loading and Unknown as well, though they leave authState_ alone. SignedIn,
    // Loading, SignedIn therefore counts as two changes: authState_ stays SignedIn throughout, yet
    // the follow-ups are requested a second time.
    reportedKind_ = kind;
    switch (kind) {
    case SignInKind::SignedOut:
        setAuthState(AuthState::SignedOut);
        break;
    case SignInKind::SignedIn:
        setAuthState(AuthState::SignedIn);
        startDetached(onSignedIn(), QStringLiteral("onSignedIn"));
        break;
    case SignInKind::Error: {
        const QString message = daemon_->account().signInErrorMessage();
        setAuthState(AuthState::Error, message.isEmpty() ? T("Okänt fel") : message);
        break;
    }
    case SignInKind::Loading:
    case SignInKind::Unknown:
        break;
    }
}

void AppViewModel::followOnboardingStep() {
    const Step step = daemon_ ? daemon_->settings().onboardingStep() : Step::None;
    const Step previous = std::exchange(lastStep_, step);
    // Runs before guideEnded, so that its listeners already find the new presentation. The signal
    // marks a step giving way to None; a move from one step to the next does not send it.
    updatePresentation();
    if (previous != Step::None && step == Step::None) {
        emit guideEnded();
    }
}

// The default empty errorMessage clears the text of an earlier error. The message is compared as
// well as the state, so Error with a new text still gets through.
void AppViewModel::setAuthState(AuthState state, QString errorMessage) {
    if (authState_ == state && errorMessage_ == errorMessage) {
        return;
    }
    authState_ = state;
    errorMessage_ = std::move(errorMessage);
    emit authStateChanged();
    updatePresentation();
}

void AppViewModel::updatePresentation() {
    const Step step = daemon_ ? daemon_->settings().onboardingStep() : Step::None;
    const Presentation presentation = presentationFor(authState_, step);
    if (presentation == presentation_) {
        return;
    }
    presentation_ = presentation;
    emit presentationChanged();
}

}  // namespace quillborn::ui
