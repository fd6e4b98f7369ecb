/*
 * Runs a sign-in without a real browser: each client from makeClient() gets an opener that calls
 * browse(), which requests the URL and chases redirects until a reply has none. The clients share
 * the harness's clocks, stores and loopback port.
 */
#include "auth/testing/sign_in_harness.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTcpServer>

namespace quillborn::testing {

// Port 0 lets the system pick; the probe closes on return, freeing the number for the sign-in
// listener to bind.
quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

SignInHarness::SignInHarness(QString identityBase, std::shared_ptr<KeychainStoring> keychainStore, QString defaultsDir)
    : port(freeLoopbackPort()),
      keychain(std::move(keychainStore)),
      defaults(std::make_shared<PreferencesStore>(QStringLiteral("se.quillborn.QuillbornBackup.daemon"), defaultsDir)),
      opener([this](const QUrl& url) { browse(url); }) {
    config.apiBase = std::move(identityBase);
    config.clientId = QStringLiteral("jucqixnxm_sjewwx");
    config.clientSecret = QString();
    config.redirectURI = QStringLiteral("http://localhost:%1/callback").arg(port);
    config.loopbackPort = port;
    config.loopbackSuccessBody = QStringLiteral("Du kan st\u00e4nga den h\u00e4r fliken.");
    browser_.setProxy(QNetworkProxy::NoProxy);
}

std::shared_ptr<AuthClient> SignInHarness::makeClient() {
    AuthClientContext context;
    context.config = config;
    context.defaults = defaults;
    // The clock and opener are passed by address, so the harness must outlive its clients.
    context.clock = &clock;
    context.urlOpener = &opener;
    return std::make_shared<AuthClient>(keychain, context, AuthClient::makeAuthSession(sessionClock));
}

// Follows redirects itself, as a browser does: the authorize page on https
// hands the browser to the loopback callback on http.
void SignInHarness::browse(const QUrl& url) {
    QNetworkRequest request(url);
    // Qt's own safe redirect policy refuses to go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QString extraCa = qEnvironmentVariable("QUILLBORN_EXTRA_CA_FILE");
    if (url.scheme() == QLatin1String("https") && !extraCa.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(extraCa);
        request.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = browser_.get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, url] {
        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        // Deferred, because this runs inside the reply's own signal.
        reply->deleteLater();
        if (target.isValid()) {
            // Resolving against the current URL lets a relative target such as /callback work.
            browse(url.resolved(target.toUrl()));
        }
    });
}

}  // namespace quillborn::testing
