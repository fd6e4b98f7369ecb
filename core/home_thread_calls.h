#pragma once

// Functions handed from any thread to run on the thread that made the object
// (its "home" thread). Each function is run and then destroyed there, so what
// it captures (often the last reference to something whose destructor joins a
// thread or touches the home thread's objects) is never released on the poster.
// QMetaObject::invokeMethod cannot promise that: it keeps its own reference to
// the function until it returns, and when the home thread runs and drops the
// call first, the poster is left to destroy it.

#include <QObject>
#include <functional>
#include <memory>

namespace quillborn {

class HomeThreadCalls {
public:
    // Made on the home thread.
    HomeThreadCalls();
    // Runs what was posted and has not run yet; on the home thread.
    ~HomeThreadCalls();

    HomeThreadCalls(const HomeThreadCalls&) = delete;
    HomeThreadCalls& operator=(const HomeThreadCalls&) = delete;

    // From any thread: `function` runs later on the home thread's event loop.
    void post(std::function<void()> function);
    // On the home thread: runs every call posted so far, now.
    void runPending();

private:
    class Receiver;
    std::unique_ptr<Receiver> receiver_;
};

}  // namespace quillborn
