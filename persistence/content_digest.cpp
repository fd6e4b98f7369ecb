#include "persistence/content_digest.h"

#include <QCoroFuture>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillborn {

namespace {

QString caseText(ContentDigestError::Case c)
{
    switch (c) {
    case ContentDigestError::Case::openFailed:
        return QStringLiteral("cannot open file");
    case ContentDigestError::Case::notRegularFile:
        return QStringLiteral("not a regular file");
    case ContentDigestError::Case::readFailed:
        return QStringLiteral("cannot read file");
    }
    return {};
}

// Closes the descriptor on every way out; a failing close never replaces the
// result or the error being thrown.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

QByteArray digestFile(const QString& path, const std::function<bool()>& isCancelled)
{
    const QByteArray nativePath = QFile::encodeName(path);
    FileDescriptor file;
    do {
        file.fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
        throw ContentDigestError(ContentDigestError::Case::openFailed, path, errno);
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        throw ContentDigestError(ContentDigestError::Case::openFailed, path, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw ContentDigestError(ContentDigestError::Case::notRegularFile, path, 0);
    }

    DigestContext digest;
    if (digest.ctx == nullptr || EVP_DigestInit_ex(digest.ctx, EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
    if (isCancelled()) {
        throw CancelledError();
    }
    std::vector<unsigned char> slice(static_cast<std::size_t>(ContentDigest::sliceSize));
    while (true) {
        const ssize_t count = ::read(file.fd, slice.data(), slice.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ContentDigestError(ContentDigestError::Case::readFailed, path, errno);
        }
        if (count == 0) {
            break;
        }
        EVP_DigestUpdate(digest.ctx, slice.data(), static_cast<std::size_t>(count));
        if (isCancelled()) {
            throw CancelledError();
        }
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.ctx, out, &length);
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

// Hashing is background work: its threads run at a lower CPU priority than
// the rest of the service so a large file does not slow the main thread.
constexpr int kHashingNiceness = 10;

QThreadPool& hashingPool()
{
    static QThreadPool pool;
    return pool;
}

void lowerThisThreadsPriorityOnce()
{
    // On Linux the niceness set here belongs to the calling thread only, and
    // the pool's threads do nothing but hashing.
    thread_local bool lowered = false;
    if (!lowered) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kHashingNiceness);
        lowered = true;
    }
}

}  // namespace

ContentDigestError::ContentDigestError(Case errorCase, QString path, int errorNumber)
    : case_(errorCase), path_(std::move(path)), errorNumber_(errorNumber)
{
    what_ = description().toStdString();
}

QString ContentDigestError::description() const
{
    QString text = caseText(case_) + QStringLiteral(": ") + path_;
    if (errorNumber_ != 0) {
        text += QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(errorNumber_)) + u')';
    }
    return text;
}

QByteArray ContentDigest::sha256Blocking(const QString& path, const CancellationToken& token)
{
    return digestFile(path, [&token] { return token.isCancelled(); });
}

QByteArray ContentDigest::sha256Blocking(const QString& path, const std::atomic<bool>* cancelled)
{
    return digestFile(path, [cancelled] {
        return cancelled != nullptr && cancelled->load(std::memory_order_relaxed);
    });
}

QCoro::Task<QByteArray> ContentDigest::sha256(QString path, CancellationToken token)
{
    // The token belongs to the main thread; the worker sees its state through
    // this flag, which the cancel callback sets.
    auto cancelled = std::make_shared<std::atomic<bool>>(token.isCancelled());
    const auto registration = token.onCancel([cancelled] { cancelled->store(true); });

    using Outcome = std::variant<QByteArray, std::exception_ptr>;
    // Built in separate statements: g++ 12 mishandles temporaries with
    // destructors inside a co_await expression.
    auto work = [path, cancelled]() -> Outcome {
        lowerThisThreadsPriorityOnce();
        try {
            return sha256Blocking(path, cancelled.get());
        } catch (...) {
            return std::current_exception();
        }
    };
    QFuture<Outcome> future = QtConcurrent::run(&hashingPool(), std::move(work));
    Outcome outcome = co_await future;
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        std::rethrow_exception(*error);
    }
    co_return std::get<QByteArray>(outcome);
}

}  // namespace quillborn
