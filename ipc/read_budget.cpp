#include "ipc/read_budget.h"

namespace quillborn::ipc {

bool ReadBudget::take(qint64 bytes) {
    if (bytes > left_) {
        return false;
    }
    left_ -= bytes;
    return true;
}

void ReadBudget::give(qint64 bytes) {
    left_ += bytes;
    emit freed();
}

}  // namespace quillborn::ipc
