#include "ui/overview/paced_update.h"

namespace quillborn::ui {

PacedUpdate::PacedUpdate(std::function<QDateTime()> now, std::function<void()> update, QObject* parent)
    : QObject(parent), now_(std::move(now)), update_(std::move(update)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &PacedUpdate::request);
}

// The interval is measured on the model's clock; the timer only comes back
// to look, so a clock that stands still (a test's) holds the update until
// it moves.
void PacedUpdate::request() {
    const qint64 since = last_.isValid() ? last_.msecsTo(now_()) : kInterval.count();
    // A clock set back counts as an interval gone by.
    if (since >= kInterval.count() || since < 0) {
        now();
        return;
    }
    if (!timer_.isActive()) {
        timer_.start(std::chrono::milliseconds(kInterval.count() - since));
    }
}

void PacedUpdate::now() {
    timer_.stop();
    last_ = now_();
    update_();
}

}  // namespace quillborn::ui
