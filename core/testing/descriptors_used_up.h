#pragma once

// Every descriptor number below a lowered open-file limit in use, except the
// ones left free: the state of a process out of descriptors, for as long as
// the object lives (or until release()). Process-wide: keep the window short.

#include <sys/resource.h>

#include <vector>

namespace quillborn {

// The sanitizers' runtime needs descriptors of its own: UBSan checks through a
// pipe that an object's memory is readable before it reads the object's type,
// and finds "invalid vptr" when no pipe can be made. A test that uses the
// descriptors up while product code runs is skipped in the sanitized build
// (it runs in the plain one), instead of reporting faults that are not there.
inline constexpr bool kDescriptorsTestsUnderSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif
inline constexpr const char* kDescriptorsTestsSkipReason =
    "the sanitizers' runtime needs free descriptors to check and report; this runs in the plain build";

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
