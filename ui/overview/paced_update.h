#pragma once

// Paces how often a view model tells its view about figures that move with
// every event of a running transfer (its progress, rate, last files): the
// first change after a quiet interval at once, the changes within the
// interval together at its end. The model's values stay current; only the
// telling is paced, so every redraw shows the latest state. Changes of what
// the view shows (a run starting, pausing, ending) are told at once.

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace quillborn::ui {

class PacedUpdate : public QObject {
    Q_OBJECT
public:
    // Twice a second: a person reads a progress figure no faster, and each
    // update redraws the card, the chart and the file list and starts the
    // bar's 0.3 s animation, during which the window is drawn every display
    // frame (at 100 ms the bar never stopped animating: 2.1x a bare window's
    // CPU per event at 60 events a second, against 1.8x at 500 ms).
    static constexpr std::chrono::milliseconds kInterval{500};

    // `now` is the model's clock; `update` tells the view.
    PacedUpdate(std::function<QDateTime()> now, std::function<void()> update, QObject* parent = nullptr);

    // Tells the view now, or at the end of the current interval.
    void request();
    // Tells the view now; a paced update still due is dropped.
    void now();

private:
    std::function<QDateTime()> now_;
    std::function<void()> update_;
    QTimer timer_;
    QDateTime last_;
};

}  // namespace quillborn::ui
