#include "persistence/photos_settings.h"

#include "persistence/stored_date.h"

#include <charconv>
#include <cmath>
#include <string>

namespace quillborn {

namespace photos_settings {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// [+-] digits [. digits] [(e|E) [+-] digits], or the same with the digits
// before the point left out. Nothing else: no blanks, no names, no hex.
bool isPlainDecimal(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    size_t digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        size_t exponentDigits = 0;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return false;
        }
    }
    return i == n;
}

}  // namespace

QString lastRunAtText(const QDateTime& at) {
    const double seconds = double(at.toMSecsSinceEpoch()) / 1000.0;
    char buffer[512];
    // Plain notation, never an exponent: run times are far inside its range.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return QString::fromStdString(text);
}

std::optional<QDateTime> lastRunAtFromText(const QString& text) {
    const std::string bytes = text.toStdString();
    if (!isPlainDecimal(bytes)) {
        return std::nullopt;
    }
    // from_chars takes no leading "+".
    const size_t start = bytes[0] == '+' ? 1 : 0;
    double seconds = 0;
    const auto result = std::from_chars(bytes.data() + start, bytes.data() + bytes.size(), seconds);
    if (result.ec != std::errc() || result.ptr != bytes.data() + bytes.size() || !std::isfinite(seconds)) {
        return std::nullopt;
    }
    // Far outside any real run time, and beyond what a date holds to the millisecond.
    constexpr double kLimitSeconds = 1e15;
    if (std::fabs(seconds) >= kLimitSeconds) {
        return std::nullopt;
    }
    const QDateTime date = db::dateFromUnixSeconds(seconds);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

}  // namespace photos_settings
}  // namespace quillborn
