#include "auth/branded_auth.h"

#include "contract/branding.h"
#include "platform/secret_service_store.h"

namespace quillborn {

AuthClientConfig brandedAuthConfig() {
    AuthClientConfig config;
    config.apiBase = Branding::URLs::apiBase();
    config.clientId = Branding::OAuth::clientId();
    config.clientSecret = Branding::OAuth::clientSecret();
    config.redirectURI = Branding::OAuth::redirectURI();
    config.scopes = Branding::OAuth::scopes();
    config.loopbackPort = 8080;
    config.loopbackTimeout = std::chrono::seconds(300);
    config.loopbackSuccessBody = Branding::Strings::loopbackSuccessBody();
    return config;
}

std::shared_ptr<KeychainStore> makeServiceKeychainStore() {
    return std::make_shared<KeychainStore>(Branding::daemonKeychainService(), std::nullopt,
                                           std::make_shared<platform::SecretServiceStore>());
}

QString serviceDefaultsDomain() {
    return Branding::daemonKeychainService();
}

}  // namespace quillborn
