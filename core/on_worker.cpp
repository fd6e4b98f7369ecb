/*
 * Builds the object on a thread's first call, giving it that thread's affinity.
 */
#include "core/on_worker.h"

namespace quillborn {

QObject* resumeContextForCurrentThread() {
    thread_local QObject context;
    return &context;
}

}  // namespace quillborn
