#pragma once

// What started a backup run or a Photos pass.

#include <QString>

namespace quillborn {

enum class RunOrigin { manual, realtime, periodic, daily, weekly, postOffline, restoreDeferred };

// The case name, as the logs show it ("postOffline").
QString runOriginName(RunOrigin origin);

}  // namespace quillborn
