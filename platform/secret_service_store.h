#pragma once

// SecretStore on the desktop's Secret Service (org.freedesktop.secrets)
// through QtKeychain.
//
// QtKeychain's jobs are asynchronous and need an event loop. Running a nested
// loop on the caller's thread would let other coroutines resume in the middle
// of what callers treat as one step, so the jobs run on a worker thread and
// the caller blocks until the answer arrives (bounded by a time limit). The
// worker is one per process and lives until exit: libsecret caches its
// service connection with the thread it was first used on, so a second
// worker thread would never hear back. The insecure plaintext fallback of
// QtKeychain is never enabled.

#include "platform/secret_store.h"

#include <chrono>

namespace quillborn::platform {

class SecretServiceStore final : public SecretStore {
public:
    // An unlock prompt may be on screen, so the limit is generous.
    static constexpr std::chrono::seconds defaultTimeLimit{60};

    explicit SecretServiceStore(std::chrono::milliseconds timeLimit = defaultTimeLimit);
    ~SecretServiceStore() override;

    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    std::int32_t update(const QString& service, const QString& account, const QByteArray& secret) override;
    std::int32_t add(const QString& service, const QString& account, const QByteArray& secret) override;
    std::int32_t read(const QString& service, const QString& account, QByteArray& secret) override;
    std::int32_t remove(const QString& service, const QString& account) override;

private:
    struct Outcome {
        std::int32_t status = secret_status::otherFailure;
        QByteArray data;
    };
    enum class Op { read, write, remove };

    Outcome run(Op op, const QString& service, const QString& account, const QByteArray& secret);

    std::chrono::milliseconds m_timeLimit;
};

}  // namespace quillborn::platform
