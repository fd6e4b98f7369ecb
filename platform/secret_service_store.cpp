/*
 * Carries out secret reads, writes and removals as QtKeychain jobs on one shared worker thread and
 * turns each outcome into a secret_status code. The public methods pack their arguments into a
 * Call, which run() posts to the worker. The job's finished handler fills a promise, and the
 * coroutine, waiting in a cancellable sleep on the caller's thread, wakes and reads it. Each Call
 * is built before the first co_await, because the store may be gone after a suspension. The
 * caller's thread needs a running event loop for the wake-up to arrive.
 */
#include "platform/secret_service_store.h"

#include <qt6keychain/keychain.h>

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <memory>

namespace quillborn::platform {
namespace {

// Both ways of lacking a backend collapse into noBackend. A value outside the listed cases leaves
// the switch too and ends as otherFailure.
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
    // Initialising a function-local static is thread-safe, so simultaneous first calls still
    // create one thread. The object has no parent, as moveToThread requires.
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

SecretServiceStore::SecretServiceStore(Clock& clock, std::chrono::milliseconds timeLimit)
    : clock_(clock), timeLimit_(timeLimit) {}

SecretServiceStore::~SecretServiceStore() = default;

SecretServiceStore::Call SecretServiceStore::call(Op op, QString service, QString account, QByteArray secret) const {
    return Call{&clock_, timeLimit_, op, std::move(service), std::move(account), std::move(secret)};
}

QCoro::Task<SecretRead> SecretServiceStore::run(Call call) {
    // Shared with the job's handler, so a job that finishes after the time limit still has a live
    // promise to fill.
    auto promise = std::make_shared<QPromise<SecretRead>>();
    QFuture<SecretRead> answer = promise->future();
    promise->start();
    const Op op = call.op;
    // The lambda holds its own copies because it may run after this coroutine has timed out and
    // its frame is gone.
    QMetaObject::invokeMethod(
        workerContext(),
        [op, service = call.service, account = call.account, secret = call.secret, promise] {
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
            // Runs on the worker thread, where the job lives, and copies the outcome out before
            // the job deletes itself. The cast is valid because Op::read created a
            // ReadPasswordJob.
            QObject::connect(job, &QKeychain::Job::finished, job, [promise, op](QKeychain::Job* done) {
                SecretRead outcome;
                outcome.status = statusOf(done->error());
                if (outcome.status == secret_status::ok && op == Op::read) {
                    outcome.secret = static_cast<QKeychain::ReadPasswordJob*>(done)->binaryData();
                }
                promise->addResult(outcome);
                promise->finish();
            });
            job->start();
        },
        Qt::QueuedConnection);

    // The answer wakes the timed wait on this thread; once we stop waiting,
    // `home` is gone and Qt drops the late continuation.
    QObject home;
    CancellationSource answered;
    answer.then(&home, [answered](const SecretRead&) mutable { answered.cancel(); });
    const CancellationToken wake = answered.token();
    // Cancellation here means the answer has arrived, so the exception is the normal way out: with
    // a 60 s limit and an answer after 2 s, the sleep ends at about 2 s.
    try {
        co_await call.clock->sleep(call.timeLimit, wake);
    } catch (const CancelledError&) {
    }
    // Asks the future, not how the sleep ended, so an answer that lands right at the limit still
    // counts. The job is not stopped on timedOut: a write or removal may still take effect later.
    if (answer.resultCount() == 0) {
        co_return SecretRead{secret_status::timedOut, {}};
    }
    const SecretRead result = answer.resultAt(0);
    co_return result;
}

QCoro::Task<std::int32_t> SecretServiceStore::update(QString service, QString account, QByteArray secret) {
    const Call check = call(Op::read, service, account);
    const Call write = call(Op::write, service, account, secret);
    // The write job would create a missing item, so this read is what yields itemNotFound. Any
    // other failure, such as accessDenied, also returns here with nothing written.
    const SecretRead existing = co_await run(check);
    if (existing.status != secret_status::ok) {
        co_return existing.status;
    }
    const SecretRead written = co_await run(write);
    co_return written.status;
}

QCoro::Task<std::int32_t> SecretServiceStore::add(QString service, QString account, QByteArray secret) {
    const Call check = call(Op::read, service, account);
    const Call write = call(Op::write, service, account, secret);
    const SecretRead existing = co_await run(check);
    if (existing.status == secret_status::ok) {
        co_return secret_status::duplicateItem;
    }
    // Only itemNotFound clears the way for the write; after a timeout or a refusal it is unknown
    // whether an item exists.
    if (existing.status != secret_status::itemNotFound) {
        co_return existing.status;
    }
    const SecretRead written = co_await run(write);
    co_return written.status;
}

QCoro::Task<SecretRead> SecretServiceStore::read(QString service, QString account) {
    const Call reading = call(Op::read, std::move(service), std::move(account));
    return run(reading);
}

QCoro::Task<std::int32_t> SecretServiceStore::remove(QString service, QString account) {
    const Call removal = call(Op::remove, service, account);
    const SecretRead removed = co_await run(removal);
    co_return removed.status;
}

}  // namespace quillborn::platform
