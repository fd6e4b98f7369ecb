/*
 * Classifies a stored exception by rethrowing it and catching by type; a token that has fired
 * settles the answer without looking at the error.
 */
#include "core/cancellation_outcome.h"

namespace quillborn {

bool isCancelledError(const std::exception_ptr& error) {
    try {
        // `error` must hold an exception: rethrowing a null exception_ptr is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isCancellation(const std::exception_ptr& error, const CancellationToken& cancel) {
    return cancel.isCancelled() || isCancelledError(error);
}

}  // namespace quillborn
