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

    // Each answers at once, without suspending.
    QCoro::Task<std::int32_t> update(QString service, QString account, QByteArray secret) override;
    QCoro::Task<std::int32_t> add(QString service, QString account, QByteArray secret) override;
    QCoro::Task<SecretRead> read(QString service, QString account) override;
    QCoro::Task<std::int32_t> remove(QString service, QString account) override;

    // Every later `op` on `account` (any service) answers `status` until cleared.
    void failAlways(Op op, const QString& account, std::int32_t status);
    void clearFailures();

    // Called after every successful write with the item's account name.
    void setWriteHook(std::function<void(const QString& account)> hook) { writeHook_ = std::move(hook); }

    std::optional<QByteArray> secret(const QString& service, const QString& account) const;
    int itemCount() const { return static_cast<int>(items_.size()); }
    int writeCount() const { return writes_; }

private:
    std::optional<std::int32_t> failure(Op op, const QString& account) const;
    std::int32_t updateNow(const QString& service, const QString& account, const QByteArray& secret);
    std::int32_t addNow(const QString& service, const QString& account, const QByteArray& secret);
    SecretRead readNow(const QString& service, const QString& account) const;
    std::int32_t removeNow(const QString& service, const QString& account);

    std::map<QPair<QString, QString>, QByteArray> items_;
    std::map<QPair<int, QString>, std::int32_t> failures_;
    int writes_ = 0;
    std::function<void(const QString&)> writeHook_;
};

}  // namespace quillborn::platform::testing
