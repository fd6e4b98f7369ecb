#include "core/testing/descriptors_used_up.h"

#include <unistd.h>

#include <QDir>
#include <algorithm>

namespace quillborn {

namespace {

// Room above the highest descriptor in use, filled by dup(): small, so that
// filling it is quick, and lowering the limit is what makes it run out.
constexpr int kRoomAboveHighest = 64;

}  // namespace

DescriptorsUsedUp::DescriptorsUsedUp(int leftFree) {
    ::getrlimit(RLIMIT_NOFILE, &original_);
    int highest = 0;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System))
        highest = std::max(highest, name.toInt());
    rlimit lowered = original_;
    lowered.rlim_cur = rlim_t(highest + kRoomAboveHighest);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        fillers_.push_back(fd);
    for (int i = 0; i < leftFree && !fillers_.empty(); ++i) {
        ::close(fillers_.back());
        fillers_.pop_back();
    }
}

DescriptorsUsedUp::~DescriptorsUsedUp() {
    release();
}

void DescriptorsUsedUp::release() {
    for (const int fd : fillers_)
        ::close(fd);
    fillers_.clear();
    ::setrlimit(RLIMIT_NOFILE, &original_);
}

}  // namespace quillborn
