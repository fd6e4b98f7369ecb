#pragma once

// SecretStore on the desktop's Secret Service (org.freedesktop.secrets)
// through QtKeychain.
//
// QtKeychain's jobs are asynchronous and need an event loop. They run on a
// worker thread; the caller awaits the answer on its own thread (bounded by a
// time limit on the injected clock), so an unlock prompt never stalls it. The
// worker is one per process and lives until exit: libsecret caches its
// service connection with the thread it was first used on, so a second
// worker thread would never hear back. The insecure plaintext fallback of
// QtKeychain is never enabled.

#include "core/clock.h"
#include "platform/secret_store.h"

#include <chrono>

namespace quillborn::platform {

class SecretServiceStore final : public SecretStore {
public:
    // An unlock prompt may be on screen, so the limit is generous.
    static constexpr std::chrono::seconds defaultTimeLimit{60};

    // `clock` must outlive every operation started on this store.
    SecretServiceStore(Clock& clock, std::chrono::milliseconds timeLimit);
    ~SecretServiceStore() override;

    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    QCoro::Task<std::int32_t> update(QString service, QString account, QByteArray secret) override;
    QCoro::Task<std::int32_t> add(QString service, QString account, QByteArray secret) override;
    QCoro::Task<SecretRead> read(QString service, QString account) override;
    QCoro::Task<std::int32_t> remove(QString service, QString account) override;

private:
    enum class Op { read, write, remove };
    struct Call {
        Clock* clock;
        std::chrono::milliseconds timeLimit;
        Op op;
        QString service;
        QString account;
        QByteArray secret;
    };

    Call call(Op op, QString service, QString account, QByteArray secret = {}) const;
    // One job on the worker; static so that it needs nothing of the store.
    static QCoro::Task<SecretRead> run(Call call);

    Clock& clock_;
    std::chrono::milliseconds timeLimit_;
};

}  // namespace quillborn::platform
