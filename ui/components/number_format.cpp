/*
 * Writes numbers, dates and hours as Swedish text whatever the system's locale is. Decimals are
 * first rounded to plain digits by fixedDecimal, then formatDecimal adds sign, grouping and
 * decimal mark from the one shared locale.
 */
#include "ui/components/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quillborn::ui {

const QLocale& pinnedLocale() {
    static const QLocale locale(QLocale::Swedish, QLocale::Sweden);
    return locale;
}

// The largest double has 309 digits before the point, so with sign and point the buffer leaves
// room for 89 decimals. to_chars writes no terminating zero, hence the explicit length.
QString fixedDecimal(double value, int decimals) {
    // std::to_chars rounds exactly as printf does, and never consults the
    // process locale (QCoreApplication sets it from the environment, where
    // printf would then write a decimal comma).
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

QString formatCount(qint64 count) {
    return pinnedLocale().toString(count);
}

QString formatDecimal(double value, int decimals, bool trimZeros) {
    if (!std::isfinite(value)) {
        return fixedDecimal(value, decimals);
    }
    // The sign is taken off here and decided after rounding: -0.004 with two decimals gives "0.00"
    // and so no minus.
    QString digits = fixedDecimal(std::fabs(value), decimals);
    QString fraction;
    if (const qsizetype point = digits.indexOf(QLatin1Char('.')); point >= 0) {
        fraction = digits.mid(point + 1);
        digits.truncate(point);
    }
    if (trimZeros) {
        while (fraction.endsWith(QLatin1Char('0'))) {
            fraction.chop(1);
        }
    }
    const auto isZero = [](QChar digit) { return digit == QLatin1Char('0'); };
    // A value that rounds to zero is written without its sign.
    const bool negative = value < 0
                          && !(std::all_of(digits.cbegin(), digits.cend(), isZero)
                               && std::all_of(fraction.cbegin(), fraction.cend(), isZero));
    const QLocale& locale = pinnedLocale();
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes in where a multiple of three digits remains: "1234" gets one before the
        // 2.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += locale.groupSeparator();
        }
        grouped += digits.at(i);
    }
    QString text = negative ? locale.negativeSign() + grouped : grouped;
    // With trimZeros, 5.00 has no fraction left and is written "5", without a decimal mark.
    if (!fraction.isEmpty()) {
        text += locale.decimalPoint() + fraction;
    }
    return text;
}

QString formatShortDate(const QDate& date) {
    return pinnedLocale().toString(date, QStringLiteral("d MMM yyyy"));
}

// Pads to two digits, so 7 gives "07:00".
QString formatHourOfDay(int hour) {
    return QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0'));
}

}  // namespace quillborn::ui
