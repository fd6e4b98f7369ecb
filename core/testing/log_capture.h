#pragma once

// Records every line written through the logging facade while it lives,
// exactly as written (debug lines included).

#include "core/log.h"

#include <QStringList>
#include <mutex>
#include <vector>

namespace quillborn::log {

class LogCapture final : public Sink {
public:
    LogCapture();
    ~LogCapture() override;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    QStringList texts() const;
    // True when some line's text contains `text`.
    bool contains(const QString& text) const;
    // True when some line's text is exactly `text`.
    bool containsLine(const QString& text) const;
    void clear();

    void write(const Line& line) override;

private:
    mutable std::mutex mutex_;  // guards lines_
    std::vector<Line> lines_;
};

}  // namespace quillborn::log

namespace quillborn {
using log::LogCapture;
}
