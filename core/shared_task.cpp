/*
 * Wraps a task nobody awaits in a coroutine that turns whatever exception ends it into a log line.
 */
#include "core/shared_task.h"

namespace quillborn {

namespace {

// Takes everything by value, since its frame can outlive the caller's references.
QCoro::Task<void> runRoot(QCoro::Task<void> task, log::Logger logger, QString what) {
    try {
        co_await task;
    } catch (const CancelledError&) {
        logger.debug("%1 was cancelled", {log::pub(what)});
    } catch (const std::exception& error) {
        logger.error("%1 failed: %2", {log::pub(what), error.what()});
    } catch (...) {
        logger.error("%1 failed with an unknown error", {log::pub(what)});
    }
}

}  // namespace

void fireAndForget(QCoro::Task<void> task, const log::Logger& logger, QString what) {
    // Runs at once, up to the task's first suspension.
    runRoot(std::move(task), logger, std::move(what));
}

}  // namespace quillborn
