#include "core/home_thread_calls.h"

#include <QCoreApplication>
#include <QEvent>

namespace quillborn {

namespace {

const QEvent::Type kCallEvent = QEvent::Type(QEvent::registerEventType());

// The event owns the function; Qt deletes a delivered (or discarded) event on
// the receiver's thread, which takes the function and its captures with it.
class CallEvent : public QEvent {
public:
    explicit CallEvent(std::function<void()> function) : QEvent(kCallEvent), function_(std::move(function)) {}
    void run() { function_(); }

private:
    std::function<void()> function_;
};

}  // namespace

class HomeThreadCalls::Receiver : public QObject {
protected:
    bool event(QEvent* event) override {
        if (event->type() != kCallEvent) {
            return QObject::event(event);
        }
        static_cast<CallEvent*>(event)->run();
        return true;
    }
};

HomeThreadCalls::HomeThreadCalls() : receiver_(std::make_unique<Receiver>()) {}

HomeThreadCalls::~HomeThreadCalls() {
    runPending();
}

void HomeThreadCalls::post(std::function<void()> function) {
    QCoreApplication::postEvent(receiver_.get(), new CallEvent(std::move(function)));
}

void HomeThreadCalls::runPending() {
    QCoreApplication::sendPostedEvents(receiver_.get(), kCallEvent);
}

}  // namespace quillborn
