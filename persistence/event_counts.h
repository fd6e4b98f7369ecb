#pragma once

#include <QtGlobal>

namespace quillborn {

// The counts of one client's backup events by status, from one read.
struct EventCounts {
    qint64 total = 0;
    qint64 pending = 0;
    qint64 inProgress = 0;
    qint64 done = 0;
    qint64 failed = 0;

    // done / total; 0.0 when there are no events. Failed events are not done.
    double fractionDone() const { return total > 0 ? double(done) / double(total) : 0.0; }

    friend bool operator==(const EventCounts&, const EventCounts&) = default;
};

}  // namespace quillborn
