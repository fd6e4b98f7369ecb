// A reply far larger than the socket's buffer leaves the service's end
// without the service's event loop: the bytes move while its main thread is
// busy elsewhere, in order with the frames sent after it.

#include "core/log.h"
#include "ipc/frame.h"
#include "ipc/ipc_server.h"
#include "ipc/socket_writer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLocalSocket>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace quillborn::ipc {
namespace large_reply_test {

// Far more than a local socket buffers (about 200 KiB here).
constexpr qint64 kLargeBody = 8 * 1024 * 1024;
// Only a guard against a hang: a working writer needs a fraction of this.
constexpr int kHangGuardMs = 20'000;

QByteArray patterned(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = char('a' + i % 23);
    }
    return bytes;
}

// The service's end of a socket pair as a connection, and the peer's raw end.
struct Pair {
    int peer = -1;
    std::unique_ptr<IpcServerConnection> connection;

    Pair() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return;
        }
        peer = ends[1];
        auto* socket = new QLocalSocket;
        socket->setSocketDescriptor(ends[0], QLocalSocket::ConnectedState, QIODevice::ReadWrite);
        connection = std::make_unique<IpcServerConnection>(
            socket, PeerIdentity{}, log::Logger(log::kDaemonSubsystem, QStringLiteral("main")), nullptr);
    }
    ~Pair() {
        connection.reset();
        ::close(peer);
    }

    // Reads on this very thread until `count` frames arrived or the stream
    // ended; the connection's event loop never runs meanwhile.
    std::vector<Frame> readFrames(std::size_t count, bool* ended = nullptr) const {
        FrameReader reader;
        std::vector<Frame> frames;
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        while (frames.size() < count) {
            pollfd wait{peer, POLLIN, 0};
            if (::poll(&wait, 1, kHangGuardMs) != 1) {
                ADD_FAILURE() << "the bytes stopped coming";
                break;
            }
            const ssize_t got = ::read(peer, chunk.data(), std::size_t(chunk.size()));
            if (got <= 0) {
                if (ended) {
                    *ended = true;
                }
                break;
            }
            reader.append(chunk.first(got));
            while (auto frame = reader.next()) {
                frames.push_back(std::move(*frame));
            }
        }
        return frames;
    }
};

TEST(LargeReplyTest, ALargeReplyAndTheFramesAfterItArriveInOrderWithoutTheEventLoop) {
    Pair pair;
    ASSERT_TRUE(pair.connection);
    const QByteArray large = patterned(kLargeBody);
    pair.connection->sendReply(7, large);
    pair.connection->sendEvent("after the tree");
    pair.connection->sendReply(8, "small");

    const std::vector<Frame> frames = pair.readFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].kind, FrameKind::reply);
    EXPECT_EQ(frames[0].callId, 7u);
    EXPECT_TRUE(frames[0].body == large);
    EXPECT_EQ(frames[1].kind, FrameKind::event);
    EXPECT_EQ(frames[1].body, QByteArray("after the tree"));
    EXPECT_EQ(frames[2].callId, 8u);
    EXPECT_EQ(frames[2].body, QByteArray("small"));
}

TEST(LargeReplyTest, RepliesAroundWhatTheCallerHandsOverAtOnceArriveWholeInOrderWhileThePeerReads) {
    // The caller's thread hands over up to 256 KiB of a frame; the rest, while
    // the peer is already reading, goes through the connection's writer.
    constexpr qint64 kDirect = SocketWriter::directWriteLimit;
    const qint64 sizes[] = {1, kDirect - 64, kDirect - 8, kDirect, kDirect + 1, 3 * kDirect + 5, kLargeBody};
    Pair pair;
    ASSERT_TRUE(pair.connection);
    std::vector<Frame> frames;
    std::thread reader([&pair, &frames, count = 2 * std::size(sizes)] { frames = pair.readFrames(count); });
    std::vector<QByteArray> bodies;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        bodies.push_back(patterned(sizes[i]));
        pair.connection->sendReply(i + 1, bodies.back());
        pair.connection->sendEvent("after " + QByteArray::number(qulonglong(i)));
    }
    reader.join();

    ASSERT_EQ(frames.size(), 2 * std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(frames[2 * i].kind, FrameKind::reply);
        EXPECT_EQ(frames[2 * i].callId, i + 1);
        EXPECT_TRUE(frames[2 * i].body == bodies[i]) << "size " << sizes[i];
        EXPECT_EQ(frames[2 * i + 1].kind, FrameKind::event);
        EXPECT_EQ(frames[2 * i + 1].body, "after " + QByteArray::number(qulonglong(i)));
    }
}

TEST(LargeReplyTest, ClosingWithAReplyHalfSentEndsTheStreamForThePeer) {
    Pair pair;
    ASSERT_TRUE(pair.connection);
    pair.connection->sendReply(7, patterned(kLargeBody));
    pair.connection->close();

    bool ended = false;
    const std::vector<Frame> frames = pair.readFrames(1, &ended);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(frames.empty());
}

}  // namespace large_reply_test
}  // namespace quillborn::ipc
