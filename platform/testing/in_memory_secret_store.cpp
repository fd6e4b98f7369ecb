#include "platform/testing/in_memory_secret_store.h"

namespace quillborn::platform::testing {

std::optional<std::int32_t> InMemorySecretStore::failure(Op op, const QString& account) const {
    const auto it = m_failures.find({static_cast<int>(op), account});
    if (it == m_failures.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::int32_t InMemorySecretStore::update(const QString& service, const QString& account, const QByteArray& secret) {
    if (const auto status = failure(Op::update, account)) {
        return *status;
    }
    const auto it = m_items.find({service, account});
    if (it == m_items.end()) {
        return secret_status::itemNotFound;
    }
    it->second = secret;
    ++m_writes;
    if (m_writeHook) {
        m_writeHook(account);
    }
    return secret_status::ok;
}

std::int32_t InMemorySecretStore::add(const QString& service, const QString& account, const QByteArray& secret) {
    if (const auto status = failure(Op::add, account)) {
        return *status;
    }
    if (!m_items.emplace(QPair<QString, QString>{service, account}, secret).second) {
        return secret_status::duplicateItem;
    }
    ++m_writes;
    if (m_writeHook) {
        m_writeHook(account);
    }
    return secret_status::ok;
}

std::int32_t InMemorySecretStore::read(const QString& service, const QString& account, QByteArray& secret) {
    if (const auto status = failure(Op::read, account)) {
        return *status;
    }
    const auto it = m_items.find({service, account});
    if (it == m_items.end()) {
        return secret_status::itemNotFound;
    }
    secret = it->second;
    return secret_status::ok;
}

std::int32_t InMemorySecretStore::remove(const QString& service, const QString& account) {
    if (const auto status = failure(Op::remove, account)) {
        return *status;
    }
    return m_items.erase({service, account}) > 0 ? secret_status::ok : secret_status::itemNotFound;
}

void InMemorySecretStore::failAlways(Op op, const QString& account, std::int32_t status) {
    m_failures[{static_cast<int>(op), account}] = status;
}

void InMemorySecretStore::clearFailures() {
    m_failures.clear();
}

std::optional<QByteArray> InMemorySecretStore::secret(const QString& service, const QString& account) const {
    const auto it = m_items.find({service, account});
    if (it == m_items.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace quillborn::platform::testing
