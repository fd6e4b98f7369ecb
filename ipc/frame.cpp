#include "ipc/frame.h"

#include <QtEndian>

namespace quillborn::ipc {

namespace {

bool isKnownKind(quint8 kind) {
    return kind >= quint8(FrameKind::execute) && kind <= quint8(FrameKind::event);
}

}  // namespace

QByteArray encodeFrameHeader(const Frame& frame) {
    const qint64 length = kFrameHeaderBytes + frame.body.size();
    if (length > kMaxFrameBytes) {
        throw FrameError("frame of " + std::to_string(length) + " bytes exceeds the limit");
    }
    QByteArray bytes(kLengthFieldBytes + kFrameHeaderBytes, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    qToBigEndian(quint32(length), out);
    out[4] = quint8(frame.kind);
    qToBigEndian(frame.callId, out + 5);
    return bytes;
}

QByteArray encodeFrame(const Frame& frame) {
    QByteArray bytes = encodeFrameHeader(frame);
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
    if (length < kFrameHeaderBytes || length > kMaxFrameBytes) {
        throw FrameError("invalid frame length " + std::to_string(length));
    }
    if (available < kLengthFieldBytes + kFrameHeaderBytes) {
        return std::nullopt;
    }
    if (!isKnownKind(in[4])) {
        throw FrameError("unknown frame kind " + std::to_string(int(in[4])));
    }
    if (available < kLengthFieldBytes + length) {
        return std::nullopt;
    }
    Frame frame;
    frame.kind = FrameKind(in[4]);
    frame.callId = qFromBigEndian<quint64>(in + 5);
    const qint64 bodySize = length - kFrameHeaderBytes;
    frame.body = buffer_.mid(offset_ + kLengthFieldBytes + kFrameHeaderBytes, bodySize);
    offset_ += kLengthFieldBytes + length;
    return frame;
}

}  // namespace quillborn::ipc
