#pragma once

// The process's resident memory as the kernel counts it, for the benchmarks
// that report a peak: /proc/self/status fields, and the peak's growth over a
// stretch of work (VmHWM reset through /proc/self/clear_refs, which
// getrusage's maxrss cannot do).

#include "bench/proc_status.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace quillborn::bench {

// A "<field>: <n> kB" line of /proc/self/status (VmRSS, VmHWM), in KiB; 0
// when it is not there.
inline long statusKiB(const std::string& field) {
    return statusField("/proc/self/status", field);
}

// The peak resident memory from start() on, above the size at start().
class PeakMemory {
public:
    void start() {
        malloc_trim(0);                                 // hand freed heap back, so the peak is this stretch's own
        std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM := VmRSS
        base_ = statusKiB("VmRSS");
    }
    long grownKiB() const { return statusKiB("VmHWM") - base_; }
    double grownMiB() const { return double(grownKiB()) / 1024.0; }

private:
    long base_ = 0;
};

}  // namespace quillborn::bench
