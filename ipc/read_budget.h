#pragma once

// The bytes of large frames being read at once, summed over every connection
// of a server: each connection takes a large frame's length before reading
// it and gives it back once the frame is whole (or the connection goes). A
// connection that finds too little left stops reading, and with its socket's
// small read buffer full the rest waits in the kernel, until freed() says
// another frame has been given back. Small frames (a ping) need none of it:
// a large command being read never holds them up.
//
// Main thread only; shared by the server and its connections, which may
// outlive it by a moment while they are deleted.

#include "ipc/frame.h"

#include <QObject>

namespace quillborn::ipc {

// Bytes of large frames read at once over all connections: one command as
// large as the application sends. A second waits until the first is whole,
// so two at once cost the memory of one.
inline constexpr qint64 kLargeFramesReadAtOnce = kLengthFieldBytes + kMaxCommandFrameBytes;

class ReadBudget : public QObject {
    Q_OBJECT
public:
    explicit ReadBudget(qint64 bytes) : left_(bytes) {}

    // True when `bytes` were left (and are now taken).
    bool take(qint64 bytes);
    void give(qint64 bytes);

signals:
    void freed();

private:
    qint64 left_;
};

}  // namespace quillborn::ipc
