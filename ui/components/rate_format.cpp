/*
 * Compares the unrounded value with the decimal thresholds, largest first, and rounds only
 * afterwards, so a value just below a threshold keeps the smaller unit.
 */
#include "ui/components/rate_format.h"

#include "ui/components/number_format.h"

namespace quillborn::ui {

namespace {

constexpr double kMillion = 1000000.0;
constexpr double kThousand = 1000.0;

}  // namespace

QString formatBytesPerSecond(double bytesPerSecond) {
    if (bytesPerSecond >= kMillion) {
        return fixedDecimal(bytesPerSecond / kMillion, 1) + QStringLiteral(" MB/s");
    }
    if (bytesPerSecond >= kThousand) {
        return fixedDecimal(bytesPerSecond / kThousand, 0) + QStringLiteral(" KB/s");
    }
    return fixedDecimal(bytesPerSecond, 0) + QStringLiteral(" B/s");
}

// Strictly above the threshold: exactly 1000 is not shown, although formatBytesPerSecond would
// give "1 KB/s" for it.
bool isRateShown(double bytesPerSecond) {
    return bytesPerSecond > kThousand;
}

QString formatBitsPerSecond(qint64 bitsPerSecond) {
    const auto rate = static_cast<double>(bitsPerSecond);
    if (rate >= kMillion) {
        return fixedDecimal(rate / kMillion, 0) + QStringLiteral(" Mb/s");
    }
    if (rate >= kThousand) {
        return fixedDecimal(rate / kThousand, 0) + QStringLiteral(" Kb/s");
    }
    // Prints the integer itself, not its double, so nothing is rounded here; zero gives "0 b/s".
    return QString::number(bitsPerSecond) + QStringLiteral(" b/s");
}

}  // namespace quillborn::ui
