/*
 * Turns a run origin into the text the logs show, with one case per enumerator and no default.
 */
#include "service/run_origin.h"

namespace quillborn {

QString runOriginName(RunOrigin origin) {
    switch (origin) {
    case RunOrigin::manual:
        return QStringLiteral("manual");
    case RunOrigin::realtime:
        return QStringLiteral("realtime");
    case RunOrigin::periodic:
        return QStringLiteral("periodic");
    case RunOrigin::daily:
        return QStringLiteral("daily");
    case RunOrigin::weekly:
        return QStringLiteral("weekly");
    case RunOrigin::postOffline:
        return QStringLiteral("postOffline");
    case RunOrigin::restoreDeferred:
        return QStringLiteral("restoreDeferred");
    }
    // Reached only by a value outside the enumerators, such as one cast from a number; it gives a
    // null string.
    return {};
}

}  // namespace quillborn
