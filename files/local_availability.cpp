/*
 * Completes without looking at the path or waiting for anything.
 */
#include "files/local_availability.h"

namespace quillborn {

QCoro::Task<void> SystemLocalAvailability::ensureLocallyAvailable(QString) {
    co_return;
}

}  // namespace quillborn
