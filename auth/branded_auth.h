#pragma once

// The production wiring of sign-in: the OAuth client and endpoints from the
// product constants, and the service's keychain store on the Secret Service.

#include "auth/auth_client.h"
#include "auth/keychain_store.h"
#include "contract/branding_settings.h"
#include "core/clock.h"

#include <memory>

namespace quillborn {

// Branding's identity base, OAuth client, redirect URI, scopes and the
// loopback page text; port 8080 and the 300 s wait.
AuthClientConfig brandedAuthConfig(const BrandingSettings& branding);

// The store the service keeps the signed-in account in: service name
// Branding::daemonKeychainService(), no access group, Secret Service backend
// whose time limit runs on `clock` (which must outlive the store).
std::shared_ptr<KeychainStore> makeServiceKeychainStore(Clock& clock);

// The preferences domain of the service's own defaults (holds "active.sub").
QString serviceDefaultsDomain();

}  // namespace quillborn
