/*
 * Fills the sign-in configuration from the branding constants and builds the service's secret
 * store.
 */
#include "auth/branded_auth.h"

#include "contract/branding.h"
#include "platform/secret_service_store.h"

namespace quillborn {

AuthClientConfig brandedAuthConfig(const BrandingSettings& branding) {
    AuthClientConfig config;
    config.apiBase = Branding::URLs::apiBase(branding);
    config.clientId = Branding::OAuth::clientId(branding);
    config.clientSecret = Branding::OAuth::clientSecret(branding);
    config.redirectURI = Branding::OAuth::redirectURI();
    config.scopes = Branding::OAuth::scopes();
    config.loopbackPort = 8080;
    config.loopbackTimeout = std::chrono::seconds(300);
    config.loopbackSuccessBody = Branding::Strings::loopbackSuccessBody();
    return config;
}

std::shared_ptr<KeychainStore> makeServiceKeychainStore(Clock& clock) {
    // With no access group, the store files its items under the plain service name.
    return std::make_shared<KeychainStore>(
        Branding::daemonKeychainService(), std::nullopt,
        std::make_shared<platform::SecretServiceStore>(clock, platform::SecretServiceStore::defaultTimeLimit));
}

QString serviceDefaultsDomain() {
    // The same string as the keychain service, so changing that name moves the defaults and the
    // secrets together.
    return Branding::daemonKeychainService();
}

}  // namespace quillborn
