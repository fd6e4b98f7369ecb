#include "ipc/socket_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

namespace quillborn::ipc {

namespace {

// Pieces handed to the kernel in one call: many small frames (events) leave
// together, and a large body goes as far as the socket buffer allows.
constexpr std::size_t kPiecesPerWrite = 32;

// Bytes the socket took, or -1 with errno (EAGAIN when it is full).
ssize_t sendPieces(int descriptor, iovec* pieces, std::size_t count) {
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    for (;;) {
        const ssize_t sent = ::sendmsg(descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0 || errno != EINTR) {
            return sent;
        }
    }
}

iovec pieceOf(const QByteArray& bytes, qint64 from) {
    return iovec{const_cast<char*>(bytes.constData()) + from, std::size_t(bytes.size() - from)};
}

}  // namespace

struct SocketWriter::Shared {
    std::mutex mutex;  // guards the fields below
    std::condition_variable wake;
    std::deque<QByteArray> queue;  // in stream order; only the writer thread removes
    qint64 offset = 0;             // of queue.front(), already handed over
    qint64 pending = 0;            // unsent bytes in queue
    bool stopping = false;
    bool failed = false;  // the peer is gone: nothing more is written

    // Set before the writer starts. The writer closes its duplicate when it
    // ends (the peer then sees the end); the last owner closes the rest.
    int descriptor = -1;  // the writer's own duplicate of the socket
    int stopSignal = -1;  // an eventfd that wakes the writer waiting for room

    ~Shared() {
        for (const int open : {descriptor, stopSignal}) {
            if (open >= 0) {
                ::close(open);
            }
        }
    }

    // Takes `sent` bytes off the front of the queue.
    void consume(qint64 sent) {
        pending -= sent;
        while (sent > 0) {
            const qint64 left = queue.front().size() - offset;
            if (sent < left) {
                offset += sent;
                return;
            }
            sent -= left;
            queue.pop_front();
            offset = 0;
        }
    }

    void run() {
        std::array<QByteArray, kPiecesPerWrite> held;
        std::array<iovec, kPiecesPerWrite> pieces{};
        for (;;) {
            std::size_t count = 0;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping) {
                    return;
                }
                for (auto it = queue.begin(); it != queue.end() && count < kPiecesPerWrite; ++it, ++count) {
                    held[count] = *it;  // shared, not copied: the queue may grow meanwhile
                    pieces[count] = pieceOf(held[count], count == 0 ? offset : 0);
                }
            }
            const ssize_t sent = sendPieces(descriptor, pieces.data(), count);
            const int error = errno;
            for (std::size_t i = 0; i < count; ++i) {
                held[i] = QByteArray();
            }
            if (sent < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
                std::array<pollfd, 2> waits{pollfd{descriptor, POLLOUT, 0}, pollfd{stopSignal, POLLIN, 0}};
                ::poll(waits.data(), waits.size(), -1);
                continue;
            }
            std::lock_guard lock(mutex);
            if (stopping) {  // stop() dropped the queue meanwhile
                return;
            }
            if (sent < 0) {
                ::shutdown(descriptor, SHUT_RDWR);
                failed = true;
                queue.clear();
                pending = 0;
                offset = 0;
                return;
            }
            consume(sent);
        }
    }
};

SocketWriter::SocketWriter(int descriptor) : descriptor_(descriptor), shared_(std::make_shared<Shared>()) {}

SocketWriter::~SocketWriter() {
    stop();
}

void SocketWriter::write(QByteArray header, QByteArray body) {
    if (stopped_) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->failed) {
            return;
        }
        if (!shared_->queue.empty()) {
            shared_->pending += header.size() + body.size();
            shared_->queue.push_back(std::move(header));
            if (!body.isEmpty()) {
                shared_->queue.push_back(std::move(body));
            }
            shared_->wake.notify_one();
            return;
        }
    }
    // Nothing waits and only this thread adds: the writer, if it runs, is idle.
    std::array<iovec, 2> pieces{pieceOf(header, 0), pieceOf(body, 0)};
    pieces[1].iov_len = std::size_t(std::clamp<qint64>(directWriteLimit - header.size(), 0, body.size()));
    const ssize_t sent = sendPieces(descriptor_, pieces.data(), body.isEmpty() ? 1 : 2);
    const int error = errno;
    const qint64 total = header.size() + body.size();
    if (sent == total) {
        return;
    }
    std::lock_guard lock(shared_->mutex);
    if (sent < 0 && error != EAGAIN && error != EWOULDBLOCK) {
        ::shutdown(descriptor_, SHUT_RDWR);
        shared_->failed = true;
        return;
    }
    const qint64 taken = std::max<qint64>(sent, 0);
    shared_->pending = total - taken;
    if (taken < header.size()) {
        shared_->offset = taken;
        shared_->queue.push_back(std::move(header));
        if (!body.isEmpty()) {
            shared_->queue.push_back(std::move(body));
        }
    } else {
        shared_->offset = taken - header.size();
        shared_->queue.push_back(std::move(body));
    }
    if (!thread_.joinable()) {
        startWriter();
    }
    shared_->wake.notify_one();
}

void SocketWriter::startWriter() {
    shared_->descriptor = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    shared_->stopSignal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared_->descriptor >= 0 && shared_->stopSignal >= 0) {
        try {
            thread_ = std::thread([shared = shared_] {
                shared->run();
                ::close(std::exchange(shared->descriptor, -1));
            });
            return;
        } catch (const std::system_error&) {
        }
    }
    // Out of descriptors or threads: the rest cannot go anywhere and the
    // peer would wait for it, so the connection ends here.
    ::shutdown(descriptor_, SHUT_RDWR);
    shared_->failed = true;
    shared_->queue.clear();
    shared_->pending = 0;
}

void SocketWriter::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    if (thread_.joinable()) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
        }
        shared_->wake.notify_one();
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t signalled = ::write(shared_->stopSignal, &one, sizeof one);
        // Not waited for: it may be in the middle of handing over a large
        // piece, or waiting for a core, and the main thread calls this. It
        // ends on its own and owns what it still uses.
        thread_.detach();
    }
    std::lock_guard lock(shared_->mutex);
    shared_->queue.clear();
    shared_->pending = 0;
}

qint64 SocketWriter::pendingBytes() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->pending;
}

}  // namespace quillborn::ipc
