#include "core/reference_date.h"

#include <cmath>

namespace quillborn {

namespace {

constexpr qint64 kReferenceDateUnixMilliseconds = kReferenceDateUnixSeconds * 1000;

// Beyond this QDateTime stops being meaningful (its own limit is about
// +-2.9e8 years); also keeps the millisecond arithmetic far from overflow.
constexpr double kLimitMilliseconds = 8.0e15 * 1000.0;

}  // namespace

QDateTime referenceDate() {
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateUnixMilliseconds, Qt::UTC);
}

double secondsSinceReferenceDate(const QDateTime& date) {
    const qint64 milliseconds = date.toMSecsSinceEpoch() - kReferenceDateUnixMilliseconds;
    return static_cast<double>(milliseconds) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    const double milliseconds = std::round(seconds * 1000.0);
    if (std::fabs(milliseconds) > kLimitMilliseconds) {
        return std::nullopt;
    }
    const QDateTime date =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds) + kReferenceDateUnixMilliseconds, Qt::UTC);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

}  // namespace quillborn
