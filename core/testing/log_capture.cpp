/*
 * Collects log lines in memory by registering the object as a sink from construction to
 * destruction. Writing, reading and clearing take the same mutex, so a test may query while other
 * threads log.
 */
#include "core/testing/log_capture.h"

namespace quillborn::log {

LogCapture::LogCapture() {
    addSink(this);
}

LogCapture::~LogCapture() {
    removeSink(this);
}

// Hands out a copy made under the lock; later writes or a clear() do not change what the caller
// holds.
std::vector<Line> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

QStringList LogCapture::texts() const {
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const auto& line : lines_) {
        out << line.text;
    }
    return out;
}

bool LogCapture::contains(const QString& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.text.contains(text)) {
            return true;
        }
    }
    return false;
}

bool LogCapture::containsLine(const QString& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.text == text) {
            return true;
        }
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void LogCapture::write(const Line& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

}  // namespace quillborn::log
