#pragma once

// Telling a cancellation from a failure once work has ended with an error.

#include "core/cancellation.h"

#include <exception>

namespace quillborn {

// The error is a CancelledError.
bool isCancelledError(const std::exception_ptr& error);

// The work was cancelled: a CancelledError, or any error once `cancel` has
// fired (work cut short by its cancel may fail with whatever the
// interruption caused).
bool isCancellation(const std::exception_ptr& error, const CancellationToken& cancel);

}  // namespace quillborn
