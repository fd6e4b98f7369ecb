#pragma once

// The wire format of the service connection. Every frame is
//
//   4 bytes  big-endian length of everything after these four bytes
//   1 byte   kind (FrameKind)
//   8 bytes  big-endian call id (0 for events)
//   n bytes  body
//
// A reply carries the call id of its call; replies may come in any order.

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <optional>
#include <stdexcept>

namespace quillborn::ipc {

enum class FrameKind : quint8 {
    execute = 1,         // body: the command's JSON bytes, unchanged
    reply = 2,           // body: the response JSON
    errorReply = 3,      // body: UTF-8 error text
    subscribe = 4,       // empty body
    subscribeReply = 5,  // body: one byte, 1 true / 0 false
    event = 6,           // call id 0, body: the event JSON
};

struct Frame {
    FrameKind kind = FrameKind::execute;
    quint64 callId = 0;
    QByteArray body;
};

// Large enough for any listing the service sends, small enough that a broken
// or hostile peer cannot make the other side allocate without bound.
inline constexpr qint64 kMaxFrameBytes = qint64(256) * 1024 * 1024;
// The largest frame the application sends and the service reads. Its largest
// command is a restore of chosen items: 1 000 000 identifiers make about
// 37 MiB (service/command_frame_size_test.cpp measures it), so this leaves
// room for longer identifiers.
inline constexpr qint64 kMaxCommandFrameBytes = qint64(64) * 1024 * 1024;
inline constexpr qint64 kLengthFieldBytes = 4;
inline constexpr qint64 kFrameHeaderBytes = 1 + 8;  // kind + call id, counted by the length

class FrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws FrameError when the frame would exceed `maxFrameBytes`.
QByteArray encodeFrame(const Frame& frame, qint64 maxFrameBytes = kMaxFrameBytes);
// The length, kind and call id that go before the body (encodeFrame without
// the body's copy). Throws FrameError as encodeFrame does.
QByteArray encodeFrameHeader(const Frame& frame, qint64 maxFrameBytes = kMaxFrameBytes);

// Cuts a byte stream into frames. A length below the header size, above the
// cap or an unknown kind throws FrameError: the stream cannot be trusted
// after that and the caller closes the connection.
class FrameReader {
public:
    explicit FrameReader(qint64 maxFrameBytes = kMaxFrameBytes) : maxFrameBytes_(maxFrameBytes) {}

    void append(const QByteArray& bytes);
    std::optional<Frame> next();
    qint64 bufferedBytes() const { return buffer_.size() - offset_; }

private:
    qint64 maxFrameBytes_;
    QByteArray buffer_;
    qint64 offset_ = 0;
    bool roomForLargeFrame_ = false;  // buffer_ holds room for the large frame it starts with
};

}  // namespace quillborn::ipc
