#pragma once

#include <QTimer>

namespace quillborn {

// Runs the event loop for a test that drives it by hand until something
// holds: each pump() handles what is pending, or sleeps until an event
// arrives or a millisecond has passed. A loop of processEvents() calls would
// spin a core instead, the one the test's server and worker threads need
// when tests run side by side on a small machine. The millisecond bounds how
// late a condition that changes on another thread (without posting an event
// here) is seen.
class EventPump {
public:
    EventPump();
    void pump();

private:
    QTimer tick_;
};

}  // namespace quillborn
