#include "ui/components/byte_count_format.h"

#include "ui/components/number_format.h"

#include <array>
#include <cmath>

namespace quillborn::ui {

namespace {

constexpr std::array<const char*, 6> kUnitNames{"byte", "kB", "MB", "GB", "TB", "PB"};

// Fraction digits by unit: bytes and kilobytes are whole; a megabyte shows
// its tenths; from gigabytes up the hundredths matter (a quota of 2 TB).
int fractionDigits(int unit) {
    return unit <= 1 ? 0 : unit == 2 ? 1 : 2;
}

}  // namespace

QString formatByteCount(qint64 bytes, ByteCountOptions options) {
    const double base = options.style == ByteCountStyle::Binary ? 1024.0 : 1000.0;
    const int smallest = static_cast<int>(options.smallest);
    const int largest = std::max(smallest, static_cast<int>(options.largest));
    const double magnitude = std::fabs(static_cast<double>(bytes));

    int unit = smallest;
    while (unit < largest && magnitude >= std::pow(base, unit + 1)) {
        ++unit;
    }
    double scaled = magnitude / std::pow(base, unit);
    // 999 999 bytes round to "1000 kB": say "1 MB" instead.
    if (unit < largest && fixedDecimal(scaled, fractionDigits(unit)).toDouble() >= base) {
        ++unit;
        scaled = magnitude / std::pow(base, unit);
    }
    const double signedValue = bytes < 0 ? -scaled : scaled;
    return formatDecimal(signedValue, fractionDigits(unit), true) + QLatin1Char(' ')
           + QString::fromLatin1(kUnitNames[unit]);
}

QString fileSizeText(qint64 bytes, bool isFolder) {
    if (isFolder || bytes <= 0) {
        return {};
    }
    return formatByteCount(bytes);
}

}  // namespace quillborn::ui
