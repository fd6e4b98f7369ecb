#include "indexer/server_date.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

namespace quillborn {
namespace {

bool digitsAt(const QString& text, qsizetype at, qsizetype count, int& value) {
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

bool charAt(const QString& text, qsizetype at, char expected) {
    return at < text.size() && text[at] == QLatin1Char(expected);
}

// yyyy-MM-ddTHH:mm:ss[.f{1,3}](Z|+hh:mm|-hh:mm), the fraction required or
// forbidden by `withFraction`.
std::optional<QDateTime> parseInternetDateTime(const QString& text, bool withFraction) {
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
            if (count > 3) {
                return std::nullopt;
            }
        }
        if (count == 0) {
            return std::nullopt;
        }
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
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    QDateTime result(date, time, Qt::UTC);
    return result.addSecs(-offsetSeconds);
}

}  // namespace

std::optional<QDateTime> parseServerDate(const QString& text) {
    if (auto date = parseInternetDateTime(text, true)) {
        return date;
    }
    const qsizetype firstDot = text.indexOf(QLatin1Char('.'));
    const qsizetype lastZ = text.lastIndexOf(QLatin1Char('Z'));
    if (firstDot >= 0 && lastZ > firstDot + 1) {
        QString trimmed = text.left(firstDot + 1);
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
    const QString whole = firstDot < 0 ? text : text.left(firstDot) + QLatin1Char('Z');
    return parseInternetDateTime(whole, false);
}

}  // namespace quillborn
