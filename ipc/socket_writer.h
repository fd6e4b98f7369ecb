#pragma once

// Writes one connection's outgoing bytes in the order they are given.
//
// What the socket takes at once, up to about one socket buffer (256 KiB), is
// written on the caller's thread; the rest waits for a writer thread of the
// connection's own (started on first need, with its own duplicate of the
// descriptor), which hands it to the kernel as the peer reads. A reply of a
// hundred megabytes then costs the caller one socket buffer's worth of
// copying, even while the peer reads it meanwhile, and a peer that reads
// slowly holds up nobody but its own writer. Once the writer holds bytes,
// everything written after them queues behind them, so the stream's order
// never changes.
//
// One thread writes (the connection's); the writer thread only drains.

#include <QByteArray>
#include <deque>
#include <memory>
#include <thread>

namespace quillborn::ipc {

class SocketWriter {
public:
    // The most the caller's thread hands over in one call. A local socket takes
    // more than its buffer in one call while the peer reads meanwhile (up to
    // 840 KB in 32 ms of one non-blocking send of 30 MiB here), and a large reply
    // would keep the main thread copying for as long as the peer kept up. About
    // one socket buffer; the rest goes to the writer thread.
    static constexpr qint64 directWriteLimit = 256 * 1024;

    // `descriptor` is a connected, non-blocking stream socket the caller owns
    // and keeps open until stop() or destruction.
    explicit SocketWriter(int descriptor);
    ~SocketWriter();
    SocketWriter(const SocketWriter&) = delete;
    SocketWriter& operator=(const SocketWriter&) = delete;

    // Queues the pieces after everything written before, as one write where
    // the socket has room. A failed write shuts the socket down (the reading
    // side then sees the connection end); later writes, and writes after
    // stop(), are no-ops.
    void write(QByteArray header, QByteArray body);

    // Drops what is not written yet and tells the writer thread to end,
    // without waiting for it.
    void stop();

    // Bytes given but not yet handed to the kernel (for tests).
    qint64 pendingBytes() const;

private:
    struct Shared;
    void startWriter();

    int descriptor_;
    bool stopped_ = false;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace quillborn::ipc
