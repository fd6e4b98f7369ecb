#pragma once

// Small helpers the benchmarks that drive the application's event loop share.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <functional>

namespace quillborn::bench {

// CPU seconds, user and system, of RUSAGE_SELF or RUSAGE_THREAD.
inline double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `work` on `context`'s thread and waits for it.
inline void onThread(QObject* context, const std::function<void()>& work) {
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

// Runs the event loop until `done` holds.
inline void spinUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

}  // namespace quillborn::bench
