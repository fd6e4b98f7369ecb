#pragma once

#include <QDateTime>
#include <QString>

namespace quillborn::ui {

// The pause button's face while a run is paused: "Pausad" when the pause has
// no end, else "Pausad 12 min" with the minutes left rounded up
// (pauseMinutesLeft, duration_format.h). Shown as it is, not translated: it
// is computed for display. An invalid `pausedUntil` means no end.
QString pauseCountdownText(const QDateTime& pausedUntil, const QDateTime& now);

}  // namespace quillborn::ui
