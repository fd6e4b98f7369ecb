#include "ipc/frame.h"

#include "core/huge_pages.h"

#include <QtEndian>

namespace quillborn::ipc {

namespace {

bool isKnownKind(quint8 kind) {
    return kind >= quint8(FrameKind::execute) && kind <= quint8(FrameKind::event);
}

// A frame this large gets room for all of it once its length is known, and
// its body leaves as the buffer it arrived in: a reply of 150 MiB is copied
// once on its way in, not again on its way out, and its buffer never moves.
constexpr qint64 kLargeFrameBytes = 1024 * 1024;

}  // namespace

QByteArray encodeFrameHeader(const Frame& frame, qint64 maxFrameBytes) {
    const qint64 length = kFrameHeaderBytes + frame.body.size();
    if (length > maxFrameBytes) {
        throw FrameError("frame of " + std::to_string(length) + " bytes exceeds the limit");
    }
    QByteArray bytes(kLengthFieldBytes + kFrameHeaderBytes, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    qToBigEndian(quint32(length), out);
    out[4] = quint8(frame.kind);
    qToBigEndian(frame.callId, out + 5);
    return bytes;
}

QByteArray encodeFrame(const Frame& frame, qint64 maxFrameBytes) {
    QByteArray bytes = encodeFrameHeader(frame, maxFrameBytes);
    bytes.append(frame.body);
    return bytes;
}

void FrameReader::append(const QByteArray& bytes) {
    // Drop what was consumed before growing, so a long-lived connection does
    // not keep every frame it ever read.
    if (offset_ > 0 && offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > 64 * 1024 && offset_ * 2 > buffer_.size()) {
        buffer_.remove(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<Frame> FrameReader::next() {
    const qint64 available = buffer_.size() - offset_;
    if (available < kLengthFieldBytes) {
        return std::nullopt;
    }
    const auto* in = reinterpret_cast<const uchar*>(buffer_.constData()) + offset_;
    const qint64 length = qFromBigEndian<quint32>(in);
    if (length < kFrameHeaderBytes || length > maxFrameBytes_) {
        throw FrameError("invalid frame length " + std::to_string(length));
    }
    if (available < kLengthFieldBytes + kFrameHeaderBytes) {
        return std::nullopt;
    }
    if (!isKnownKind(in[4])) {
        throw FrameError("unknown frame kind " + std::to_string(int(in[4])));
    }
    if (available < kLengthFieldBytes + length) {
        if (length >= kLargeFrameBytes && !roomForLargeFrame_) {
            QByteArray room;
            room.reserve(kLengthFieldBytes + length);
            adviseHugePages(room.constData(), std::size_t(room.capacity()));
            room.append(buffer_.constData() + offset_, available);
            buffer_ = std::move(room);
            offset_ = 0;
            roomForLargeFrame_ = true;
        }
        return std::nullopt;
    }
    Frame frame;
    frame.kind = FrameKind(in[4]);
    frame.callId = qFromBigEndian<quint64>(in + 5);
    const qint64 bodyStart = offset_ + kLengthFieldBytes + kFrameHeaderBytes;
    const qint64 frameEnd = offset_ + kLengthFieldBytes + length;
    if (length < kLargeFrameBytes) {
        frame.body = buffer_.mid(bodyStart, length - kFrameHeaderBytes);
        offset_ = frameEnd;
        return frame;
    }
    // The buffer becomes the body (cutting its front moves a pointer, no
    // bytes); only what arrived after the frame is copied to a new buffer.
    QByteArray rest(buffer_.constData() + frameEnd, buffer_.size() - frameEnd);
    frame.body = std::move(buffer_);
    frame.body.truncate(frameEnd);
    frame.body.remove(0, bodyStart);
    buffer_ = std::move(rest);
    offset_ = 0;
    roomForLargeFrame_ = false;
    return frame;
}

}  // namespace quillborn::ipc
