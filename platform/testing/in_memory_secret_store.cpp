/*
 * Keeps secrets in a map keyed by (service, account) and answers with the status codes of a real
 * store. Each public coroutine delegates to a plain ...Now method, which first asks failure() for
 * an injected status and touches the items only if there is none. Successful updates and adds
 * raise the write count and then call the hook; removals do neither.
 */
#include "platform/testing/in_memory_secret_store.h"

namespace quillborn::platform::testing {

std::optional<std::int32_t> InMemorySecretStore::failure(Op op, const QString& account) const {
    // Keyed by operation and account without the service, so one entry covers that account under
    // every service.
    const auto it = failures_.find({static_cast<int>(op), account});
    if (it == failures_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::int32_t InMemorySecretStore::updateNow(const QString& service, const QString& account, const QByteArray& secret) {
    // An injected status returns before anything changes, so even an injected ok stores nothing
    // and counts no write.
    if (const auto status = failure(Op::update, account)) {
        return *status;
    }
    const auto it = items_.find({service, account});
    if (it == items_.end()) {
        return secret_status::itemNotFound;
    }
    it->second = secret;
    ++writes_;
    // Called after the item and the count are updated, so the hook sees the new state. A hook that
    // writes to this store successfully is called again from within.
    if (writeHook_) {
        writeHook_(account);
    }
    return secret_status::ok;
}

std::int32_t InMemorySecretStore::addNow(const QString& service, const QString& account, const QByteArray& secret) {
    if (const auto status = failure(Op::add, account)) {
        return *status;
    }
    // emplace leaves an existing item untouched. Adding "x" and then "y" under one key gives ok,
    // then duplicateItem, with "x" kept and a write count of 1.
    if (!items_.emplace(QPair<QString, QString>{service, account}, secret).second) {
        return secret_status::duplicateItem;
    }
    ++writes_;
    if (writeHook_) {
        writeHook_(account);
    }
    return secret_status::ok;
}

SecretRead InMemorySecretStore::readNow(const QString& service, const QString& account) const {
    if (const auto status = failure(Op::read, account)) {
        return SecretRead{*status, {}};
    }
    const auto it = items_.find({service, account});
    if (it == items_.end()) {
        return SecretRead{secret_status::itemNotFound, {}};
    }
    return SecretRead{secret_status::ok, it->second};
}

std::int32_t InMemorySecretStore::removeNow(const QString& service, const QString& account) {
    if (const auto status = failure(Op::remove, account)) {
        return *status;
    }
    // erase returns how many items went, 0 or 1 for a map, which tells ok from itemNotFound.
    return items_.erase({service, account}) > 0 ? secret_status::ok : secret_status::itemNotFound;
}

// The answers come before any suspension, so the store may go right after.
QCoro::Task<std::int32_t> InMemorySecretStore::update(QString service, QString account, QByteArray secret) {
    // Runs to the end, hook included, before the caller gets the task, as QCoro tasks start
    // eagerly.
    const std::int32_t status = updateNow(service, account, secret);
    co_return status;
}

QCoro::Task<std::int32_t> InMemorySecretStore::add(QString service, QString account, QByteArray secret) {
    const std::int32_t status = addNow(service, account, secret);
    co_return status;
}

QCoro::Task<SecretRead> InMemorySecretStore::read(QString service, QString account) {
    const SecretRead answer = readNow(service, account);
    co_return answer;
}

QCoro::Task<std::int32_t> InMemorySecretStore::remove(QString service, QString account) {
    const std::int32_t status = removeNow(service, account);
    co_return status;
}

void InMemorySecretStore::failAlways(Op op, const QString& account, std::int32_t status) {
    failures_[{static_cast<int>(op), account}] = status;
}

void InMemorySecretStore::clearFailures() {
    failures_.clear();
}

std::optional<QByteArray> InMemorySecretStore::secret(const QString& service, const QString& account) const {
    // Looks at the items directly, so injected read failures do not affect it.
    const auto it = items_.find({service, account});
    if (it == items_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace quillborn::platform::testing
