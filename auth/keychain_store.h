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

    const QString& service() const { return service_; }
    const std::optional<QString>& accessGroup() const { return accessGroup_; }

    // Each takes what it needs of the store before its first suspension, so
    // the store may be dropped while an operation is outstanding.
    QCoro::Task<void> save(QString value, QString key) override;
    QCoro::Task<QString> load(QString key) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString itemService() const;
    static QCoro::Task<void> saveBytes(std::shared_ptr<platform::SecretStore> backend, QString service, QString key,
                                       QByteArray bytes);

    QString service_;
    std::optional<QString> accessGroup_;
    std::shared_ptr<platform::SecretStore> backend_;
};

}  // namespace quillborn
