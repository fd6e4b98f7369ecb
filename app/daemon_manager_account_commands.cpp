// The service's liveness, the account's sign-in, this computer's
// registration, and the data other accounts left here.

#include "app/daemon_manager.h"

#include <QUrl>

namespace quillborn::app {

namespace {

const QString kSubscribeFailedText =
    QStringLiteral("Kunde inte ansluta till bakgrundstjänsten — försök igen om en stund.");
const QString kInvalidSignInReply = QStringLiteral("Fick ett ogiltigt inloggningssvar från servern.");

}  // namespace

QCoro::Task<PingOutcome> DaemonManager::ping() {
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand query = command::Ping{};
        const EngineResponse reply = co_await send(query);
        if (!self) {
            co_return PingOutcome::responded;
        }
        if (const auto* pong = reply.getIf<response::Pong>()) {
            assignIfChanged(lastPingResponse_,
                            std::optional<QString>(
                                QStringLiteral("pong from pid %1 (v%2)").arg(pong->daemonPid).arg(pong->daemonVersion)),
                            "lastPingResponse");
            log_.info(QStringLiteral("Ping response: pid %1, version %2"),
                      {log::pub(pong->daemonPid), log::pub(pong->daemonVersion)});
        } else {
            assignIfChanged(
                lastPingResponse_,
                std::optional<QString>(QStringLiteral("Unexpected response: ") + QString::fromUtf8(reply.encodeJson())),
                "lastPingResponse");
        }
        co_return PingOutcome::responded;
    } catch (const DaemonClientError& error) {
        if (self) {
            assignIfChanged(lastPingResponse_, std::optional<QString>(QStringLiteral("❌ ") + error.description()),
                            "lastPingResponse");
            log_.error(QStringLiteral("Ping failed: %1"), {error.description()});
        }
        // A service that runs but refuses us answers at once; one that is
        // slow or absent runs into the time limit.
        const bool refused = error.kind() == DaemonClientError::Case::transportError
                             && !error.message().contains(QLatin1String("timeout"));
        co_return refused ? PingOutcome::xpcRefused : PingOutcome::failed;
    }
}

QCoro::Task<void> DaemonManager::signInViaDaemon() {
    QPointer<DaemonManager> self(this);
    signInError_.reset();
    notify("signInError");
    const bool subscribed = co_await subscribeToEvents();
    if (!self) {
        co_return;
    }
    if (!subscribed) {
        log_.error(
            QStringLiteral("signInViaDaemon aborted: could not subscribe to daemon events — auth completion "
                           "would be invisible to the GUI"));
        signInError_ = kSubscribeFailedText;
        notify("signInError");
        co_return;
    }
    std::optional<EngineResponse> reply;
    try {
        const EngineCommand start = command::StartSignIn{};
        reply = co_await send(start);
    } catch (const DaemonClientError& error) {
        if (self) {
            log_.error(QStringLiteral("signInViaDaemon failed: %1"), {log::pub(error.description())});
            signInError_ = QStringLiteral(
                "Inloggningen kunde inte startas. Kontrollera att du har internetanslutning och försök igen.");
            notify("signInError");
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (const auto* state = reply->getIf<response::AuthState>()) {
        authState_ = state->value;
        notify("daemonAuthState");
        co_return;
    }
    const auto* open = reply->getIf<response::OpenAuthURL>();
    if (!open) {
        log_.error(QStringLiteral("Unexpected response to startSignIn: %1"),
                   {log::pub(QString::fromUtf8(reply->encodeJson()))});
        signInError_ = QStringLiteral("Oväntat svar från bakgrundstjänsten.");
        notify("signInError");
        co_return;
    }
    const QUrl url(open->url, QUrl::StrictMode);
    if (!url.isValid()) {
        log_.error(QStringLiteral("Invalid authorize URL from daemon: %1"), {log::pub(open->url)});
        signInError_ = kInvalidSignInReply;
        notify("signInError");
        co_return;
    }
    const QUrl expected(options_.identityBase, QUrl::StrictMode);
    const QString expectedHost = expected.isValid() ? expected.host() : QString();
    // The service relays the address; only the identity service's own https
    // page may reach the browser.
    const bool accepted = url.scheme() == QLatin1String("https") && !url.host().isEmpty() && !expectedHost.isEmpty()
                          && url.host() == expectedHost;
    if (!accepted) {
        log_.error(QStringLiteral("Refusing authorize URL outside identity host: %1"), {log::pub(open->url)});
        signInError_ = kInvalidSignInReply;
        notify("signInError");
        co_return;
    }
    if (options_.urlOpener) {
        options_.urlOpener->open(url);
    }
    log_.info(QStringLiteral("Opened authorize URL in browser"));
}

QCoro::Task<void> DaemonManager::startRegistrationViaDaemon() {
    QPointer<DaemonManager> self(this);
    registrationError_.reset();
    notify("registrationError");
    const bool subscribed = co_await subscribeToEvents();
    if (!self) {
        co_return;
    }
    if (!subscribed) {
        log_.error(
            QStringLiteral("startRegistrationViaDaemon aborted: could not subscribe to daemon events — "
                           "registration completion would be invisible to the GUI"));
        registrationError_ = kSubscribeFailedText;
        notify("registrationError");
        co_return;
    }
    try {
        const EngineCommand start = command::StartRegistration{};
        const EngineResponse reply = co_await send(start);
        if (!self) {
            co_return;
        }
        if (const auto* state = reply.getIf<response::RegistrationState>()) {
            registrationState_ = state->value;
            notify("daemonRegistrationState");
            log_.info(QStringLiteral("Registration started: %1"), {rawValue(state->value.kind)});
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            log_.error(QStringLiteral("startRegistrationViaDaemon failed: %1"), {log::pub(error.description())});
            registrationError_ =
                QStringLiteral("Registreringen kunde inte startas. Kontrollera anslutningen och försök igen.");
            notify("registrationError");
        }
    }
}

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
    registrationState_ = state->value;
    notify("daemonRegistrationState");
    log_.info(QStringLiteral("Unregistered: %1"), {rawValue(state->value.kind)});
    if (state->value.kind != RegistrationStateDTO::Kind::idle) {
        co_return false;
    }
    clearHistoriesAfterUnregistering();
    setOnboardingFoldersConfirmed(false);
    setOnboardingConfigureSkipped(false);
    setOnboardingCompleteSeen(false);
    setOnboardingDismissedThisSession(false);
    setBackupAutomationArmed(false);
    options_.preferences->remove(PreferenceKeys::onboardingMigrated);
    co_return true;
}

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
            authState_ = state->value;
            notify("daemonAuthState");
            log_.info(QStringLiteral("Daemon auth state: %1"), {rawValue(state->value.kind)});
            const bool noLinks =
                !webUrls_ || (!webUrls_->accountUrl && !webUrls_->backupManagementUrl && !webUrls_->backupUrl);
            if (state->value.kind == AuthStateDTO::Kind::signedIn && noLinks) {
                startDetached(refreshWebUrls(), QStringLiteral("refreshWebUrls"));
            }
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            log_.error(QStringLiteral("refreshAuthState failed: %1"), {error.description()});
        }
    }
}

QCoro::Task<void> DaemonManager::refreshWebUrls() {
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand query = command::GetWebUrls{};
        const EngineResponse reply = co_await send(query);
        if (!self) {
            co_return;
        }
        if (const auto* urls = reply.getIf<response::WebUrls>()) {
            webUrls_ = urls->value;
            notify("webUrls");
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
    if (!self || !reply) {
        co_return;
    }
    if (const auto* state = reply->getIf<response::OtherAccountsState>()) {
        assignIfChanged(otherAccountsFolderCount_, state->value.folderCount, "otherAccountsFolderCount");
    }
}

QCoro::Task<void> DaemonManager::clearOtherAccountsLocalState() {
    QPointer<DaemonManager> self(this);
    const EngineCommand clear = command::ClearOtherAccountsLocalState{};
    const std::optional<EngineResponse> reply = co_await sendLogged(clear, "clearOtherAccountsLocalState failed: %1");
    if (!self || !reply) {
        co_return;
    }
    co_await getOtherAccountsLocalState();
}

bool DaemonManager::openWebPortal(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // A link from the service could carry file: or a custom scheme that
    // starts another program; only web pages open.
    if (text.isEmpty() || !platform::isOpenableWebUrl(url) || !options_.urlOpener) {
        log_.error(QStringLiteral("openWebPortal called with invalid URL: %1"),
                   {text.isNull() ? QStringLiteral("nil") : text});
        return false;
    }
    return options_.urlOpener->open(url);
}

}  // namespace quillborn::app
