#pragma once

#include "core/cancellation.h"

#include <QString>

#include <exception>

namespace quillborn {

// The description text of an error a restore may meet: the download, API,
// HTTP, restore engine and file-system errors by their own descriptions,
// anything else by what().
QString restoreErrorText(const std::exception_ptr& error);

// Whether a failure ends the work as cancelled: a CancelledError, or any
// failure once `cancel` is cancelled (an exchange it aborted may end in
// another error).
bool isCancellation(const std::exception_ptr& error, const CancellationToken& cancel = CancellationToken());

} // namespace quillborn
