#pragma once

// Writes the application's settings to its preferences on a thread of its
// own. Every write replaces the preferences file and flushes it to disk,
// which takes tens of milliseconds on an ordinary disk: on the main thread a
// slider dragged end to end would stall every frame it passes.
//
// Writes keep their order. A value still waiting for its turn is replaced by
// a newer value of the same key, so a burst is written fewer times, never
// more, and the file always ends with the last value handed in. flush()
// waits for everything handed in so far; the destructor flushes.

#include "core/preferences.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace quillborn::app {

class PreferenceWriter {
public:
    explicit PreferenceWriter(PreferencesStore& store) : store_(store) {}
    ~PreferenceWriter();
    PreferenceWriter(const PreferenceWriter&) = delete;
    PreferenceWriter& operator=(const PreferenceWriter&) = delete;

    void setBoolean(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setText(const QString& key, const QString& value);

    void flush();
    // Writes made so far (a coalesced value counts once).
    qint64 writesDone() const;

private:
    using Write = std::function<void(PreferencesStore&)>;
    void enqueue(const QString& key, Write write);
    void run();

    PreferencesStore& store_;
    mutable std::mutex mutex_;
    // guarded by mutex_: the keys waiting, in order, and each one's value.
    std::deque<QString> order_;
    std::map<QString, Write> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    qint64 writesDone_ = 0;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::thread thread_;  // started by the first write
};

}  // namespace quillborn::app
