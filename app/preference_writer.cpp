/*
 * Queues preference writes and carries them out one at a time on a background thread. The setters
 * wrap each value in a closure that enqueue stores under its key, and run takes the oldest key and
 * calls its closure with the mutex released, so callers can go on queuing during a slow write.
 * wake_ signals work or stopping, and idle_ signals flush.
 */
#include "app/preference_writer.h"

namespace quillborn::app {

PreferenceWriter::~PreferenceWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();  // the thread writes what is still waiting first
    }
}

void PreferenceWriter::setBoolean(const QString& key, bool value) {
    enqueue(key, [key, value](PreferencesStore& store) { store.setBoolean(key, value); });
}

void PreferenceWriter::setInteger(const QString& key, qint64 value) {
    enqueue(key, [key, value](PreferencesStore& store) { store.setInteger(key, value); });
}

void PreferenceWriter::setText(const QString& key, const QString& value) {
    enqueue(key, [key, value](PreferencesStore& store) { store.setText(key, value); });
}

void PreferenceWriter::enqueue(const QString& key, Write write) {
    {
        std::lock_guard lock(mutex_);
        // A key already waiting keeps its place and gets the new closure. Each key in order_ must
        // have exactly one entry in pending_, because run looks it up with at().
        auto [slot, added] = pending_.insert_or_assign(key, std::move(write));
        if (added) {
            order_.push_back(key);
        }
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

void PreferenceWriter::flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return order_.empty() && !writing_; });
}

qint64 PreferenceWriter::writesDone() const {
    std::lock_guard lock(mutex_);
    return writesDone_;
}

void PreferenceWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !order_.empty() || stopping_; });
        if (order_.empty()) {
            return;  // stopping, and nothing is left to write
        }
        const QString key = order_.front();
        order_.pop_front();
        Write write = std::move(pending_.at(key));
        pending_.erase(key);
        // The write has left the queue but is not done. Without this flag, flush would see an
        // empty queue and return too early.
        writing_ = true;
        lock.unlock();
        write(store_);  // the store is safe from any thread
        lock.lock();
        writing_ = false;
        ++writesDone_;
        if (order_.empty()) {
            idle_.notify_all();
        }
    }
}

}  // namespace quillborn::app
