#include "files/local_availability.h"

namespace quillborn {

QCoro::Task<void> SystemLocalAvailability::ensureLocallyAvailable(QString)
{
    co_return;
}

SystemLocalAvailability& SystemLocalAvailability::instance()
{
    // Stateless, so one shared object is no hidden state.
    static SystemLocalAvailability availability;
    return availability;
}

} // namespace quillborn
