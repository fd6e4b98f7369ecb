/*
 * Turns timestamp text into milliseconds since the epoch with one strict parser that reads fields
 * at fixed positions; leniency comes from rewriting the text and parsing it again.
 * parseServerDateMs tries the text as given, then with a shortened fraction, then with none, and
 * the first success wins. parseServerDate wraps that number in a UTC QDateTime, so both accept the
 * same texts.
 */
#include "indexer/server_date.h"

#include "persistence/stored_date.h"

#include <QStringView>

namespace quillborn {
namespace {

// Fails on text that ends early, so callers need no length check. After a failure value may hold a
// partial number and must not be used.
bool digitsAt(QStringView text, qsizetype at, qsizetype count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return true;
}

bool charAt(QStringView text, qsizetype at, char expected) {
    return at < text.size() && text[at] == QLatin1Char(expected);
}

// yyyy-MM-ddTHH:mm:ss[.f{1,3}](Z|+hh:mm|-hh:mm), the fraction required or
// forbidden by `withFraction`, as milliseconds since the epoch. Read without
// building a date object: the index pass reads one per listed file.
std::optional<qint64> parseInternetDateTime(QStringView text, bool withFraction) {
    // Left unset: the chain below returns at its first failure, so no field is read before
    // digitsAt has filled it.
    int year, month, day, hour, minute, second;
    if (!digitsAt(text, 0, 4, year) || !charAt(text, 4, '-') || !digitsAt(text, 5, 2, month) || !charAt(text, 7, '-')
        || !digitsAt(text, 8, 2, day) || !charAt(text, 10, 'T') || !digitsAt(text, 11, 2, hour)
        || !charAt(text, 13, ':') || !digitsAt(text, 14, 2, minute) || !charAt(text, 16, ':')
        || !digitsAt(text, 17, 2, second)) {
        return std::nullopt;
    }
    qsizetype at = 19;
    int milliseconds = 0;
    if (withFraction) {
        if (!charAt(text, at, '.')) {
            return std::nullopt;
        }
        ++at;
        qsizetype count = 0;
        int fraction = 0;
        while (at + count < text.size() && text[at + count].isDigit() && text[at + count].unicode() < 128) {
            fraction = fraction * 10 + (text[at + count].unicode() - '0');
            ++count;
            // A fourth digit ends this attempt instead of being dropped; the cutting is left to
            // parseServerDateMs.
            if (count > 3) {
                return std::nullopt;
            }
        }
        if (count == 0) {
            return std::nullopt;
        }
        // Scales by the number of digits read: "5" becomes 500, "05" becomes 50.
        for (qsizetype i = count; i < 3; ++i) {
            fraction *= 10;
        }
        milliseconds = fraction;
        at += count;
    }
    int offsetSeconds = 0;
    if (charAt(text, at, 'Z')) {
        ++at;
    } else if (charAt(text, at, '+') || charAt(text, at, '-')) {
        const int sign = text[at] == QLatin1Char('-') ? -1 : 1;
        int offsetHours, offsetMinutes;
        if (!digitsAt(text, at + 1, 2, offsetHours) || !charAt(text, at + 3, ':')
            || !digitsAt(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    // The calendar's own limits: there is no year 0, no 24:00 and no leap second.
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > db::daysInMonth(year, month) || hour > 23
        || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const qint64 seconds = db::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // Subtracting the offset gives UTC: 10:20:30+02:00 becomes 08:20:30. Milliseconds count
    // forward even before the epoch: 1969-12-31T23:59:59.999Z is -1 * 1000 + 999 = -1.
    return (seconds - offsetSeconds) * 1000 + milliseconds;
}

}  // namespace

std::optional<qint64> parseServerDateMs(const QString& text) {
    if (auto date = parseInternetDateTime(text, true)) {
        return date;
    }
    const qsizetype firstDot = text.indexOf(QLatin1Char('.'));
    const qsizetype lastZ = text.lastIndexOf(QLatin1Char('Z'));
    // Needs at least one character between the dot and the last Z; "30.Z" goes straight to the
    // last stage.
    if (firstDot >= 0 && lastZ > firstDot + 1) {
        QString trimmed = text.left(firstDot + 1);
        // Copied unchecked: for ".abcZ" the parser refuses the letters and the last stage reads
        // the text without them.
        for (qsizetype i = firstDot + 1; i < text.size() && i <= firstDot + 3; ++i) {
            if (text[i] == QLatin1Char('Z')) {
                break;
            }
            trimmed.append(text[i]);
        }
        trimmed.append(QLatin1Char('Z'));
        if (auto date = parseInternetDateTime(trimmed, true)) {
            return date;
        }
    }
    // Everything from the dot on gives way to Z, even where no zone stood: "10:20:30.123" reads as
    // 10:20:30 UTC.
    const QString whole = firstDot < 0 ? text : text.left(firstDot) + QLatin1Char('Z');
    return parseInternetDateTime(whole, false);
}

std::optional<QDateTime> parseServerDate(const QString& text) {
    const std::optional<qint64> ms = parseServerDateMs(text);
    if (!ms) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
}

}  // namespace quillborn
