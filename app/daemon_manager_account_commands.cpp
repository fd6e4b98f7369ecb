// The service's liveness, the account's sign-in, this computer's
// registration, and the data other accounts left here.

#include "app/daemon_manager.h"

#include <QUrl>

namespace quillborn::app {

namespace {

// Shared by sign-in and registration: both stop before sending their command when
// subscribeToEvents yields false.
const QString kSubscribeFailedText =
    QStringLiteral("Kunde inte ansluta till bakgrundstjänsten — försök igen om en stund.");
// Covers two refusals, an address that does not parse and one outside the identity host; the log
// lines tell them apart.
const QString kInvalidSignInReply = QStringLiteral("Fick ett ogiltigt inloggningssvar från servern.");

}  // namespace

// Sorts the result three ways. A reply of whatever type counts as responded, since even an
// unexpected one proves the service is running; a thrown DaemonClientError becomes xpcRefused or
// failed.
QCoro::Task<PingOutcome> DaemonManager::ping() {
    // The manager may be destroyed while the coroutine is suspended. This guard turns null then,
    // so members are touched after a co_await only once it has been checked.
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand query = command::Ping{};
        const EngineResponse reply = co_await send(query);
        // The service did answer, so the outcome stands although there is no manager left to
        // record it in.
        if (!self) {
            co_return PingOutcome::responded;
        }
        if (const auto* pong = reply.getIf<response::Pong>()) {
            daemonPid_ = pong->daemonPid;
            service_->setLastPingResponse(
                QStringLiteral("pong from pid %1 (v%2)").arg(pong->daemonPid).arg(pong->daemonVersion));
            log_.info(QStringLiteral("Ping response: pid %1, version %2"),
                      {log::pub(pong->daemonPid), log::pub(pong->daemonVersion)});
        } else {
            service_->setLastPingResponse(QStringLiteral("Unexpected response: ")
                                          + QString::fromUtf8(reply.encodeJson()));
        }
        co_return PingOutcome::responded;
    } catch (const DaemonClientError& error) {
        if (self) {
            service_->setLastPingResponse(QStringLiteral("❌ ") + error.description());
            log_.error(QStringLiteral("Ping failed: %1"), {error.description()});
        }
        // A service that runs but refuses us answers at once; one that is
        // slow or absent runs into the time limit.
        const bool refused = error.kind() == DaemonClientError::Case::transportError
                             && !error.message().contains(QLatin1String("timeout"));
        // A transportError whose message contains "timeout" gives failed; with another message it
        // gives xpcRefused. Other kinds, such as commandRejected, give failed. The match is
        // case-sensitive and depends on the wording of the client's message, so the two must
        // change together. No member is read here, so it works without the manager too.
        co_return refused ? PingOutcome::xpcRefused : PingOutcome::failed;
    }
}

// Begins a sign-in that may finish later: the reply is either a state, which ends the matter at
// once, or an address to open in the browser, after which the outcome is expected as an event.
// Failures are shown through setSignInError, and the earlier error is cleared first so that a
// retry does not start with it.
QCoro::Task<void> DaemonManager::signInViaDaemon() {
    QPointer<DaemonManager> self(this);
    account_->setSignInError(std::nullopt);
    // Must come before StartSignIn: a completion event sent while nobody is subscribed would be
    // missed.
    const bool subscribed = co_await subscribeToEvents();
    if (!self) {
        co_return;
    }
    if (!subscribed) {
        log_.error(
            QStringLiteral("signInViaDaemon aborted: could not subscribe to daemon events — auth completion "
                           "would be invisible to the GUI"));
        account_->setSignInError(kSubscribeFailedText);
        co_return;
    }
    // Declared outside the try because the pointers taken from it below, state and open, point
    // into it and need it to live until the end.
    std::optional<EngineResponse> reply;
    try {
        const EngineCommand start = command::StartSignIn{};
        reply = co_await send(start);
    } catch (const DaemonClientError& error) {
        if (self) {
            log_.error(QStringLiteral("signInViaDaemon failed: %1"), {log::pub(error.description())});
            account_->setSignInError(QStringLiteral(
                "Inloggningen kunde inte startas. Kontrollera att du har internetanslutning och försök igen."));
        }
        co_return;
    }
    // Needed besides the check in the catch: a successful send also resumes after a suspension.
    if (!self) {
        co_return;
    }
    if (const auto* state = reply->getIf<response::AuthState>()) {
        account_->setAuthState(state->value);
        co_return;
    }
    const auto* open = reply->getIf<response::OpenAuthURL>();
    if (!open) {
        log_.error(QStringLiteral("Unexpected response to startSignIn: %1"),
                   {log::pub(QString::fromUtf8(reply->encodeJson()))});
        account_->setSignInError(QStringLiteral("Oväntat svar från bakgrundstjänsten."));
        co_return;
    }
    // StrictMode makes a malformed address invalid, where the default tolerant mode would try to
    // repair it.
    const QUrl url(open->url, QUrl::StrictMode);
    if (!url.isValid()) {
        log_.error(QStringLiteral("Invalid authorize URL from daemon: %1"), {log::pub(open->url)});
        account_->setSignInError(kInvalidSignInReply);
        co_return;
    }
    // Fails closed: if identityBase does not parse, expectedHost stays empty and every address is
    // refused. The hosts must match exactly, so a subdomain of the identity host is refused, as is
    // the right host over http.
    const QUrl expected(options_.identityBase, QUrl::StrictMode);
    const QString expectedHost = expected.isValid() ? expected.host() : QString();
    // The service relays the address; only the identity service's own https
    // page may reach the browser.
    const bool accepted = url.scheme() == QLatin1String("https") && !url.host().isEmpty() && !expectedHost.isEmpty()
                          && url.host() == expectedHost;
    if (!accepted) {
        log_.error(QStringLiteral("Refusing authorize URL outside identity host: %1"), {log::pub(open->url)});
        account_->setSignInError(kInvalidSignInReply);
        co_return;
    }
    if (options_.urlOpener) {
        options_.urlOpener->open(url);
    }
    log_.info(QStringLiteral("Opened authorize URL in browser"));
}

// Keeps the order of signInViaDaemon: clear the old error, subscribe, then send. The reply gives
// the state at the start; later changes depend on the subscription.
QCoro::Task<void> DaemonManager::startRegistrationViaDaemon() {
    QPointer<DaemonManager> self(this);
    account_->setRegistrationError(std::nullopt);
    const bool subscribed = co_await subscribeToEvents();
    if (!self) {
        co_return;
    }
    if (!subscribed) {
        log_.error(
            QStringLiteral("startRegistrationViaDaemon aborted: could not subscribe to daemon events — "
                           "registration completion would be invisible to the GUI"));
        account_->setRegistrationError(kSubscribeFailedText);
        co_return;
    }
    try {
        const EngineCommand start = command::StartRegistration{};
        const EngineResponse reply = co_await send(start);
        if (!self) {
            co_return;
        }
        if (const auto* state = reply.getIf<response::RegistrationState>()) {
            account_->setRegistrationState(state->value);
            log_.info(QStringLiteral("Registration started: %1"), {rawValue(state->value.kind)});
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            log_.error(QStringLiteral("startRegistrationViaDaemon failed: %1"), {log::pub(error.description())});
            account_->setRegistrationError(
                QStringLiteral("Registreringen kunde inte startas. Kontrollera anslutningen och försök igen."));
        }
    }
}

// Yields true only when the service reports idle after the command. A failed send, a reply of
// another type, another state or a manager destroyed meanwhile yields false, and the local data is
// then left alone.
QCoro::Task<bool> DaemonManager::unregisterClientViaDaemon() {
    QPointer<DaemonManager> self(this);
    std::optional<EngineResponse> reply;
    try {
        const EngineCommand unregister = command::UnregisterClient{};
        reply = co_await send(unregister);
    } catch (const DaemonClientError& error) {
        if (self) {
            log_.error(QStringLiteral("unregisterClientViaDaemon failed: %1"), {error.description()});
        }
        co_return false;
    }
    if (!self) {
        co_return false;
    }
    const auto* state = reply->getIf<response::RegistrationState>();
    if (!state) {
        co_return false;
    }
    // Stored before the idle check, so the account shows the state the service reported even when
    // unregistering did not go through.
    account_->setRegistrationState(state->value);
    log_.info(QStringLiteral("Unregistered: %1"), {rawValue(state->value.kind)});
    // Everything below discards local data. Doing it before idle is confirmed would lose the
    // histories and onboarding progress of a client that is still registered.
    if (state->value.kind != RegistrationStateDTO::Kind::idle) {
        co_return false;
    }
    clearHistoriesAfterUnregistering();
    setOnboardingFoldersConfirmed(false);
    setOnboardingConfigureSkipped(false);
    setOnboardingCompleteSeen(false);
    setOnboardingDismissedThisSession(false);
    setBackupAutomationArmed(false);
    // Removed rather than written as false, so the store holds no value for this key, as in a
    // fresh installation.
    options_.preferences->remove(PreferenceKeys::onboardingMigrated);
    // The login item goes with the client; nobody waits for it.
    startDetached(loginItem_->unregisterAfterClientRemoval(), QStringLiteral("login item removal"));
    co_return true;
}

// The reply to SignOut is not read; the new state comes from the query that follows. When the
// command fails, the stored state stays as it was.
QCoro::Task<void> DaemonManager::signOutViaDaemon() {
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand signOut = command::SignOut{};
        co_await send(signOut);
    } catch (const DaemonClientError& error) {
        if (self) {
            log_.error(QStringLiteral("signOutViaDaemon failed: %1"), {error.description()});
        }
        co_return;
    }
    // refreshAuthState runs on this manager, so it may be called only while the manager exists.
    if (self) {
        co_await refreshAuthState();
    }
}

QCoro::Task<void> DaemonManager::refreshAuthState() {
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand query = command::GetAuthState{};
        const EngineResponse reply = co_await send(query);
        if (!self) {
            co_return;
        }
        if (const auto* state = reply.getIf<response::AuthState>()) {
            account_->setAuthState(state->value);
            log_.info(QStringLiteral("Daemon auth state: %1"), {rawValue(state->value.kind)});
            const std::optional<WebUrlsDTO>& urls = account_->webUrls();
            // True when no set was ever stored or when all three links are absent. A single
            // present link is enough to prevent another fetch.
            const bool noLinks = !urls || (!urls->accountUrl && !urls->backupManagementUrl && !urls->backupUrl);
            if (state->value.kind == AuthStateDTO::Kind::signedIn && noLinks) {
                // Detached so that callers such as signOutViaDaemon get the auth state without
                // waiting for the links.
                startDetached(refreshWebUrls(), QStringLiteral("refreshWebUrls"));
            }
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            log_.error(QStringLiteral("refreshAuthState failed: %1"), {error.description()});
        }
    }
}

// A good reply replaces the whole set of links; a failure or a reply of another type leaves the
// earlier set in place.
QCoro::Task<void> DaemonManager::refreshWebUrls() {
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand query = command::GetWebUrls{};
        const EngineResponse reply = co_await send(query);
        if (!self) {
            co_return;
        }
        if (const auto* urls = reply.getIf<response::WebUrls>()) {
            account_->setWebUrls(urls->value);
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            log_.error(QStringLiteral("refreshWebUrls failed: %1"), {error.description()});
        }
    }
}

QCoro::Task<void> DaemonManager::getOtherAccountsLocalState() {
    QPointer<DaemonManager> self(this);
    const EngineCommand query = command::GetOtherAccountsLocalState{};
    const std::optional<EngineResponse> reply = co_await sendLogged(query, "getOtherAccountsLocalState failed: %1");
    // sendLogged has already logged the failure when reply is empty, so nothing more is reported
    // here and the old count remains.
    if (!self || !reply) {
        co_return;
    }
    if (const auto* state = reply->getIf<response::OtherAccountsState>()) {
        account_->setOtherAccountsFolderCount(state->value.folderCount);
    }
}

// After clearing, the count is read back from the service instead of being set to zero, so it
// shows what the service still holds. If the clearing fails, no new count is requested.
QCoro::Task<void> DaemonManager::clearOtherAccountsLocalState() {
    QPointer<DaemonManager> self(this);
    const EngineCommand clear = command::ClearOtherAccountsLocalState{};
    const std::optional<EngineResponse> reply = co_await sendLogged(clear, "clearOtherAccountsLocalState failed: %1");
    if (!self || !reply) {
        co_return;
    }
    co_await getOtherAccountsLocalState();
}

// Opens a link in the browser and passes on the opener's result. An empty text, an address that is
// not an openable web page and a missing opener are all refused with false.
bool DaemonManager::openWebPortal(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // A link from the service could carry file: or a custom scheme that
    // starts another program; only web pages open.
    if (text.isEmpty() || !platform::isOpenableWebUrl(url) || !options_.urlOpener) {
        // A null text is logged as "nil" to set it apart from one that is merely empty.
        log_.error(QStringLiteral("openWebPortal called with invalid URL: %1"),
                   {text.isNull() ? QStringLiteral("nil") : text});
        return false;
    }
    return options_.urlOpener->open(url);
}

}  // namespace quillborn::app
