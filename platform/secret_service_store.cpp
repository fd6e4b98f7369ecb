#include "platform/secret_service_store.h"

#include <qt6keychain/keychain.h>

#include <QMetaObject>
#include <QThread>

#include <future>

namespace quillborn::platform {
namespace {

std::int32_t statusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return secret_status::ok;
    case QKeychain::EntryNotFound:
        return secret_status::itemNotFound;
    case QKeychain::AccessDeniedByUser:
        return secret_status::userCancelled;
    case QKeychain::AccessDenied:
        return secret_status::accessDenied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return secret_status::noBackend;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return secret_status::otherFailure;
}

// The process's keychain worker: a thread with an event loop and an object
// living on it, from which jobs are started. Deliberately never destroyed
// (see the header); the thread ends with the process.
QObject* workerContext() {
    static QObject* context = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("se.quillborn.secretstore"));
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeLimit) : m_timeLimit(timeLimit) {}

SecretServiceStore::~SecretServiceStore() = default;

SecretServiceStore::Outcome SecretServiceStore::run(Op op, const QString& service, const QString& account,
                                                    const QByteArray& secret) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    QMetaObject::invokeMethod(
        workerContext(),
        [op, service, account, secret, promise] {
            QKeychain::Job* job = nullptr;
            switch (op) {
            case Op::read:
                job = new QKeychain::ReadPasswordJob(service);
                break;
            case Op::write: {
                auto* write = new QKeychain::WritePasswordJob(service);
                write->setBinaryData(secret);
                job = write;
                break;
            }
            case Op::remove:
                job = new QKeychain::DeletePasswordJob(service);
                break;
            }
            job->setInsecureFallback(false);
            job->setAutoDelete(true);
            job->setKey(account);
            QObject::connect(job, &QKeychain::Job::finished, job, [promise, op](QKeychain::Job* done) {
                Outcome outcome;
                outcome.status = statusOf(done->error());
                if (outcome.status == secret_status::ok && op == Op::read) {
                    outcome.data = static_cast<QKeychain::ReadPasswordJob*>(done)->binaryData();
                }
                promise->set_value(outcome);
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (future.wait_for(m_timeLimit) != std::future_status::ready) {
        return Outcome{secret_status::timedOut, {}};
    }
    return future.get();
}

std::int32_t SecretServiceStore::update(const QString& service, const QString& account, const QByteArray& secret) {
    QByteArray existing;
    if (const std::int32_t status = read(service, account, existing); status != secret_status::ok) {
        return status;
    }
    return run(Op::write, service, account, secret).status;
}

std::int32_t SecretServiceStore::add(const QString& service, const QString& account, const QByteArray& secret) {
    QByteArray existing;
    const std::int32_t status = read(service, account, existing);
    if (status == secret_status::ok) {
        return secret_status::duplicateItem;
    }
    if (status != secret_status::itemNotFound) {
        return status;
    }
    return run(Op::write, service, account, secret).status;
}

std::int32_t SecretServiceStore::read(const QString& service, const QString& account, QByteArray& secret) {
    Outcome outcome = run(Op::read, service, account, {});
    if (outcome.status == secret_status::ok) {
        secret = std::move(outcome.data);
    }
    return outcome.status;
}

std::int32_t SecretServiceStore::remove(const QString& service, const QString& account) {
    return run(Op::remove, service, account, {}).status;
}

}  // namespace quillborn::platform
