#pragma once

// A SecretStore held in memory, with injectable failures, for tests.

#include "platform/secret_store.h"

#include <QPair>

#include <functional>
#include <map>
#include <optional>

namespace quillborn::platform::testing {

class InMemorySecretStore final : public SecretStore {
public:
    enum class Op { update, add, read, remove };

    std::int32_t update(const QString& service, const QString& account, const QByteArray& secret) override;
    std::int32_t add(const QString& service, const QString& account, const QByteArray& secret) override;
    std::int32_t read(const QString& service, const QString& account, QByteArray& secret) override;
    std::int32_t remove(const QString& service, const QString& account) override;

    // Every later `op` on `account` (any service) answers `status` until cleared.
    void failAlways(Op op, const QString& account, std::int32_t status);
    void clearFailures();

    // Called after every successful write with the item's account name.
    void setWriteHook(std::function<void(const QString& account)> hook) { m_writeHook = std::move(hook); }

    std::optional<QByteArray> secret(const QString& service, const QString& account) const;
    int itemCount() const { return static_cast<int>(m_items.size()); }
    int writeCount() const { return m_writes; }

private:
    std::optional<std::int32_t> failure(Op op, const QString& account) const;

    std::map<QPair<QString, QString>, QByteArray> m_items;
    std::map<QPair<int, QString>, std::int32_t> m_failures;
    int m_writes = 0;
    std::function<void(const QString&)> m_writeHook;
};

}  // namespace quillborn::platform::testing
