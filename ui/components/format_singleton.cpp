/*
 * Gives QML one object through which to call the C++ format functions. The methods hold no state
 * and pass their arguments straight on, so a value formatted in a view reads the same as one
 * formatted by a presenter.
 */
#include "ui/components/format_singleton.h"

#include "ui/components/age_format.h"
#include "ui/components/byte_count_format.h"
#include "ui/components/duration_format.h"
#include "ui/components/number_format.h"
#include "ui/components/pause_countdown.h"
#include "ui/components/rate_format.h"

namespace quillborn::ui {

Format::Format(QObject* parent) : QObject(parent) {}

QString Format::bytesPerSecond(double bytesPerSecond) const {
    return formatBytesPerSecond(bytesPerSecond);
}

bool Format::isRateShown(double bytesPerSecond) const {
    // Without ui:: the name would find this method first, and it would call itself without end.
    // The same holds for fixedDecimal and pauseMinutesLeft below.
    return ui::isRateShown(bytesPerSecond);
}

QString Format::bitsPerSecond(qint64 bitsPerSecond) const {
    return formatBitsPerSecond(bitsPerSecond);
}

QString Format::byteCount(qint64 bytes) const {
    return formatByteCount(bytes);
}

QString Format::binaryByteCount(qint64 bytes) const {
    // Units step by 1024 here, in byteCount by 1000: 1048576 bytes are exactly "1 MB" in this
    // style.
    return formatByteCount(bytes, {.style = ByteCountStyle::Binary});
}

QString Format::fileSize(qint64 bytes, bool isFolder) const {
    // Empty for folders and for sizes of zero or less, where byteCount would write "0 byte".
    return fileSizeText(bytes, isFolder);
}

QString Format::count(qint64 count) const {
    return formatCount(count);
}

QString Format::fixedDecimal(double value, int decimals) const {
    return ui::fixedDecimal(value, decimals);
}

QString Format::shortDate(const QDate& date) const {
    return formatShortDate(date);
}

QString Format::hourOfDay(int hour) const {
    return formatHourOfDay(hour);
}

QString Format::duration(double seconds) const {
    return formatDuration(seconds);
}

QString Format::durationInWords(double seconds) const {
    return formatDurationInWords(seconds);
}

qint64 Format::pauseMinutesLeft(const QDateTime& now, const QDateTime& until) const {
    return ui::pauseMinutesLeft(now, until);
}

QString Format::pauseCountdown(const QDateTime& pausedUntil, const QDateTime& now) const {
    // The end comes first here, while pauseMinutesLeft takes now first; both are QDateTime, so a
    // swap would compile.
    return pauseCountdownText(pausedUntil, now);
}

QString Format::relativeAge(const QDateTime& date, const QDateTime& now) const {
    return formatRelativeAge(date, now);
}

QString Format::relativeDate(const QDateTime& date, const QDateTime& now) const {
    return formatRelativeDate(date, now);
}

}  // namespace quillborn::ui
