#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

namespace quillborn {

// Renews the session's access token after a 401; throws when it cannot. The
// transfer endpoints call it at most once per operation.
using RefreshHook = std::function<QCoro::Task<void>()>;

} // namespace quillborn
