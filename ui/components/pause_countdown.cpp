/*
 * Builds the pause button's text, treating an invalid end time as an endless pause before any
 * minutes are counted.
 */
#include "ui/components/pause_countdown.h"

#include "ui/components/duration_format.h"

namespace quillborn::ui {

QString pauseCountdownText(const QDateTime& pausedUntil, const QDateTime& now) {
    if (!pausedUntil.isValid()) {
        return QStringLiteral("Pausad");
    }
    return QStringLiteral("Pausad %1 min").arg(pauseMinutesLeft(now, pausedUntil));
}

}  // namespace quillborn::ui
