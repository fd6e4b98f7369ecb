#pragma once

// KeychainStoring on the platform's secret store (the Secret Service).
//
// Every item is addressed by the store's service name and the key. There is
// no plaintext fallback: when the Secret Service is missing, every operation
// fails with KeychainError::unhandledStatus(secret_status::noBackend).

#include "auth/keychain_error.h"
#include "auth/keychain_storing.h"
#include "platform/secret_store.h"

#include <memory>
#include <optional>

namespace quillborn {

class KeychainStore final : public KeychainStoring {
public:
    // `accessGroup`, when present, keeps the items apart from those of the
    // same service in another group (it becomes part of the service name).
    KeychainStore(QString service, std::optional<QString> accessGroup, std::shared_ptr<platform::SecretStore> backend);

    const QString& service() const { return m_service; }
    const std::optional<QString>& accessGroup() const { return m_accessGroup; }

    void save(const QString& value, const QString& key) override;
    QString load(const QString& key) override;
    void remove(const QString& key) override;

private:
    QString itemService() const;

    QString m_service;
    std::optional<QString> m_accessGroup;
    std::shared_ptr<platform::SecretStore> m_backend;
};

}  // namespace quillborn
