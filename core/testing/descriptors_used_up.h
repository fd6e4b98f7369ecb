#pragma once

// Every descriptor number below a lowered open-file limit in use, except the
// ones left free: the state of a process out of descriptors, for as long as
// the object lives (or until release()). Process-wide: keep the window short.

#include <sys/resource.h>

#include <vector>

namespace quillborn {

class DescriptorsUsedUp {
public:
    explicit DescriptorsUsedUp(int leftFree);
    ~DescriptorsUsedUp();

    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

    // Closes the fillers and restores the limit.
    void release();

private:
    rlimit original_{};
    std::vector<int> fillers_;
};

}  // namespace quillborn
