#pragma once

// Builds AuthClients against an emulator, with a scripted browser: opening
// the authorize URL GETs it and follows the emulator's auto-approving
// redirect to the loopback listener, as a real browser would.

#include "auth/auth_client.h"
#include "core/testing/fake_clock.h"
#include "platform/testing/recording_url_opener.h"

#include <QNetworkAccessManager>
#include <QString>
#include <memory>

namespace quillborn::testing {

class SignInHarness {
public:
    // `identityBase`: the emulator's base URL. `defaultsDir`: where the
    // "active.sub" store lives.
    SignInHarness(QString identityBase, std::shared_ptr<KeychainStoring> keychain, QString defaultsDir);

    std::shared_ptr<AuthClient> makeClient();
    // A GET of `url` that follows redirects, like the user's browser.
    void browse(const QUrl& url);

    FakeClock clock;
    // The HTTP exchange limits' clock, apart so that paying out waits on
    // `clock` never ends an exchange.
    FakeClock sessionClock;
    quint16 port;
    AuthClientConfig config;
    std::shared_ptr<KeychainStoring> keychain;
    std::shared_ptr<PreferencesStore> defaults;
    platform::testing::RecordingUrlOpener opener;

private:
    QNetworkAccessManager browser_;
};

// A loopback port nobody listens on right now.
quint16 freeLoopbackPort();

}  // namespace quillborn::testing
