#pragma once

// The production wiring of sign-in: the OAuth client and endpoints from the
// product constants, and the service's keychain store on the Secret Service.

#include "auth/auth_client.h"
#include "auth/keychain_store.h"

#include <memory>

namespace quillborn {

// Branding's identity base, OAuth client, redirect URI, scopes and the
// loopback page text; port 8080 and the 300 s wait.
AuthClientConfig brandedAuthConfig();

// The store the service keeps the signed-in account in: service name
// Branding::daemonKeychainService(), no access group, Secret Service backend.
std::shared_ptr<KeychainStore> makeServiceKeychainStore();

// The preferences domain of the service's own defaults (holds "active.sub").
QString serviceDefaultsDomain();

}  // namespace quillborn
