#include "persistence/photos_storage.h"

namespace quillborn {
namespace {

qint64 floorSeconds(const QDateTime& date) {
    const qint64 ms = date.toMSecsSinceEpoch();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

bool sameWholeSecond(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return floorSeconds(*a) == floorSeconds(*b);
}

}  // namespace quillborn
