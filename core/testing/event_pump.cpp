/*
 * Keeps a repeating 1 ms timer running, so the blocking wait in pump() has an event to end it.
 */
#include "core/testing/event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace quillborn {

EventPump::EventPump() {
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.start(1);
}

void EventPump::pump() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
}

}  // namespace quillborn
