#pragma once

// A first-come, first-served lock for coroutines on one thread: the path
// translator holds it across a whole translation so that no two translations
// interleave between "is this candidate taken?" and storing their row.

#include <QObject>
#include <coroutine>
#include <deque>

namespace quillborn {

class PathTranslatorGate {
public:
    class Hold {
    public:
        explicit Hold(PathTranslatorGate* gate) : gate_(gate) {}
        Hold(Hold&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold() {
            if (gate_ != nullptr) {
                gate_->release();
            }
        }

    private:
        PathTranslatorGate* gate_;
    };

    struct Awaiter {
        PathTranslatorGate* gate;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        Hold await_resume() const noexcept { return Hold(gate); }
    };

    PathTranslatorGate() = default;
    PathTranslatorGate(const PathTranslatorGate&) = delete;
    PathTranslatorGate& operator=(const PathTranslatorGate&) = delete;

    // co_await gate.acquire() gives a Hold; the gate opens for the next
    // waiter when the Hold is destroyed.
    Awaiter acquire() { return Awaiter{this}; }

private:
    void release();

    bool held_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
    // Context of the posted resumptions: they are dropped with the gate.
    QObject context_;
};

}  // namespace quillborn
