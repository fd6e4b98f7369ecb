// The commands the screens run. None throws: failures are logged and, where
// a screen shows them, worded for the user.

#include "app/daemon_manager.h"
#include "app/engine_error_text.h"

#include <QUrl>

namespace quillborn::app {

namespace {

// A start refused without a code (such as "Restore already running") is a
// refusal all the same: the caller gets the service's words, not silence.
std::optional<QString> startRefusal(const DaemonClientError& error) {
    if (error.kind() == DaemonClientError::Case::commandRejected) {
        return localizedEngineErrorMessage(*error.rejectionCode());
    }
    if (error.kind() == DaemonClientError::Case::commandFailed) {
        return error.message();
    }
    return std::nullopt;
}

const QString kSubscribeFailedText =
    QStringLiteral("Kunde inte ansluta till bakgrundstjänsten — försök igen om en stund.");
const QString kInvalidSignInReply = QStringLiteral("Fick ett ogiltigt inloggningssvar från servern.");

}  // namespace

QCoro::Task<std::optional<QString>> DaemonManager::startBackup() {
    QPointer<DaemonManager> self(this);
    co_await subscribeToEvents();
    if (!self) {
        co_return std::nullopt;
    }
    try {
        const EngineCommand start = command::StartBackup{};
        co_await send(start);
        m_log.info(QStringLiteral("Backup started via daemon"));
        co_return std::nullopt;
    } catch (const DaemonClientError& error) {
        if (error.kind() == DaemonClientError::Case::commandRejected) {
            m_log.info(QStringLiteral("startBackup rejected by daemon: %1"),
                       {log::pub(rawValue(*error.rejectionCode()))});
        } else {
            m_log.error(QStringLiteral("startBackup failed: %1"), {log::pub(error.description())});
        }
        std::optional<QString> refusal = startRefusal(error);
        co_return refusal;
    }
}

QCoro::Task<std::optional<QString>> DaemonManager::startRestore(QString sourceClientId, QString sourceFolderId,
                                                                QString destinationRoot,
                                                                std::optional<QStringList> selectedItemIds) {
    QPointer<DaemonManager> self(this);
    co_await subscribeToEvents();
    if (!self) {
        co_return std::nullopt;
    }
    try {
        const EngineCommand start = command::StartRestore{.sourceClientId = sourceClientId,
                                                          .sourceFolderId = sourceFolderId,
                                                          .destinationRoot = destinationRoot,
                                                          .selectedItemIds = selectedItemIds};
        co_await send(start);
        m_log.info(QStringLiteral("Restore started via daemon"));
        co_return std::nullopt;
    } catch (const DaemonClientError& error) {
        if (error.kind() == DaemonClientError::Case::commandRejected) {
            m_log.info(QStringLiteral("startRestore rejected by daemon: %1"),
                       {log::pub(rawValue(*error.rejectionCode()))});
        } else {
            m_log.error(QStringLiteral("startRestore failed: %1"), {error.description()});
        }
        std::optional<QString> refusal = startRefusal(error);
        co_return refusal;
    }
}

QCoro::Task<void> DaemonManager::signInViaDaemon() {
    QPointer<DaemonManager> self(this);
    m_signInError.reset();
    notify("signInError");
    const bool subscribed = co_await subscribeToEvents();
    if (!self) {
        co_return;
    }
    if (!subscribed) {
        m_log.error(QStringLiteral("signInViaDaemon aborted: could not subscribe to daemon events — auth completion "
                                   "would be invisible to the GUI"));
        m_signInError = kSubscribeFailedText;
        notify("signInError");
        co_return;
    }
    std::optional<EngineResponse> reply;
    try {
        const EngineCommand start = command::StartSignIn{};
        reply = co_await send(start);
    } catch (const DaemonClientError& error) {
        if (self) {
            m_log.error(QStringLiteral("signInViaDaemon failed: %1"), {log::pub(error.description())});
            m_signInError = QStringLiteral(
                "Inloggningen kunde inte startas. Kontrollera att du har internetanslutning och försök igen.");
            notify("signInError");
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (const auto* state = reply->getIf<response::AuthState>()) {
        m_authState = state->value;
        notify("daemonAuthState");
        co_return;
    }
    const auto* open = reply->getIf<response::OpenAuthURL>();
    if (!open) {
        m_log.error(QStringLiteral("Unexpected response to startSignIn: %1"),
                    {log::pub(QString::fromUtf8(reply->encodeJson()))});
        m_signInError = QStringLiteral("Oväntat svar från bakgrundstjänsten.");
        notify("signInError");
        co_return;
    }
    const QUrl url(open->url, QUrl::StrictMode);
    if (!url.isValid()) {
        m_log.error(QStringLiteral("Invalid authorize URL from daemon: %1"), {log::pub(open->url)});
        m_signInError = kInvalidSignInReply;
        notify("signInError");
        co_return;
    }
    const QUrl expected(m_options.identityBase, QUrl::StrictMode);
    const QString expectedHost = expected.isValid() ? expected.host() : QString();
    // The service relays the address; only the identity service's own https
    // page may reach the browser.
    const bool accepted = url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
                          !expectedHost.isEmpty() && url.host() == expectedHost;
    if (!accepted) {
        m_log.error(QStringLiteral("Refusing authorize URL outside identity host: %1"), {log::pub(open->url)});
        m_signInError = kInvalidSignInReply;
        notify("signInError");
        co_return;
    }
    if (m_options.urlOpener) {
        m_options.urlOpener->open(url);
    }
    m_log.info(QStringLiteral("Opened authorize URL in browser"));
}

QCoro::Task<void> DaemonManager::startRegistrationViaDaemon() {
    QPointer<DaemonManager> self(this);
    m_registrationError.reset();
    notify("registrationError");
    const bool subscribed = co_await subscribeToEvents();
    if (!self) {
        co_return;
    }
    if (!subscribed) {
        m_log.error(QStringLiteral("startRegistrationViaDaemon aborted: could not subscribe to daemon events — "
                                   "registration completion would be invisible to the GUI"));
        m_registrationError = kSubscribeFailedText;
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
            m_registrationState = state->value;
            notify("daemonRegistrationState");
            m_log.info(QStringLiteral("Registration started: %1"), {rawValue(state->value.kind)});
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            m_log.error(QStringLiteral("startRegistrationViaDaemon failed: %1"), {log::pub(error.description())});
            m_registrationError =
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
            m_log.error(QStringLiteral("unregisterClientViaDaemon failed: %1"), {error.description()});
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
    m_registrationState = state->value;
    notify("daemonRegistrationState");
    m_log.info(QStringLiteral("Unregistered: %1"), {rawValue(state->value.kind)});
    if (state->value.kind != RegistrationStateDTO::Kind::idle) {
        co_return false;
    }
    clearHistoriesAfterUnregistering();
    setOnboardingFoldersConfirmed(false);
    setOnboardingConfigureSkipped(false);
    setOnboardingCompleteSeen(false);
    if (m_onboardingDismissedThisSession) {
        m_onboardingDismissedThisSession = false;
        notify("onboardingDismissedThisSession");
    }
    setBackupAutomationArmed(false);
    m_options.preferences->remove(QStringLiteral("onboardingMigrated"));
    co_return true;
}

QCoro::Task<void> DaemonManager::signOutViaDaemon() {
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand signOut = command::SignOut{};
        co_await send(signOut);
    } catch (const DaemonClientError& error) {
        if (self) {
            m_log.error(QStringLiteral("signOutViaDaemon failed: %1"), {error.description()});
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
            m_authState = state->value;
            notify("daemonAuthState");
            m_log.info(QStringLiteral("Daemon auth state: %1"), {rawValue(state->value.kind)});
            const bool noLinks = !m_webUrls || (!m_webUrls->accountUrl && !m_webUrls->backupManagementUrl &&
                                                !m_webUrls->backupUrl);
            if (state->value.kind == AuthStateDTO::Kind::signedIn && noLinks) {
                startDetached(refreshWebUrls(), QStringLiteral("refreshWebUrls"));
            }
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            m_log.error(QStringLiteral("refreshAuthState failed: %1"), {error.description()});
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
            m_webUrls = urls->value;
            notify("webUrls");
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            m_log.error(QStringLiteral("refreshWebUrls failed: %1"), {error.description()});
        }
    }
}

QCoro::Task<void> DaemonManager::listBackupClients() {
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand query = command::ListBackupClients{};
        const EngineResponse reply = co_await send(query);
        if (!self) {
            co_return;
        }
        if (const auto* clients = reply.getIf<response::BackupClients>()) {
            if (clients->value != m_backupClients) {
                m_backupClients = clients->value;
                notify("daemonBackupClients");
            }
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            m_log.error(QStringLiteral("listBackupClients failed: %1"), {error.description()});
        }
    }
}

bool DaemonManager::openWebPortal(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // A link from the service could carry file: or a custom scheme that
    // starts another program; only web pages open.
    if (text.isEmpty() || !platform::isOpenableWebUrl(url) || !m_options.urlOpener) {
        m_log.error(QStringLiteral("openWebPortal called with invalid URL: %1"),
                    {text.isNull() ? QStringLiteral("nil") : text});
        return false;
    }
    return m_options.urlOpener->open(url);
}

}  // namespace quillborn::app
