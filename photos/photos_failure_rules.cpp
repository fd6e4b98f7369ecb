/*
 * Sorts stored exceptions by rethrowing them and catching by type, as an exception_ptr cannot be
 * inspected in another way. photosAbortError looks for a full account first, then asks
 * isTransientUploadError and counts through the caller's reference, so no state is kept here
 * between calls. photosErrorDescription turns the same errors into text that passes one common
 * filter. The pointers given must not be null, because rethrowing null is undefined.
 */
#include "photos/photos_failure_rules.h"

#include "api/api_error.h"
#include "api/transfer_text.h"
#include "api/upload_error.h"
#include "core/cancellation.h"
#include "files/local_file_error.h"
#include "platform/photo_library.h"

namespace quillborn {

namespace {

constexpr int kAbortAfterTransientFailures = 3;

// Both ends belong to the range: 500 and 599 count, 499 and 600 do not.
bool isServerErrorStatus(int status) {
    return status >= 500 && status <= 599;
}

}  // namespace

bool isTransientUploadError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UploadError& upload) {
        return upload.kind() == UploadError::Kind::transport
               || (upload.kind() == UploadError::Kind::server && isServerErrorStatus(upload.statusCode()));
    } catch (const APIError& api) {
        return api.kind() == APIError::Kind::transport
               || (api.kind() == APIError::Kind::http && isServerErrorStatus(api.statusCode()));
    } catch (...) {
        return false;
    }
}

std::exception_ptr photosAbortError(const std::exception_ptr& error, int& consecutiveTransientFailures) {
    try {
        std::rethrow_exception(error);
    } catch (const UploadError& upload) {
        if (upload.kind() == UploadError::Kind::outOfRemoteSpace) {
            return error;
        }
    } catch (const APIError& api) {
        if (api.kind() == APIError::Kind::outOfRemoteSpace) {
            return error;
        }
    } catch (...) {
    }
    // The counter is not reset here, so 503, 404, 502 leaves it at 2.
    if (!isTransientUploadError(error)) {
        return nullptr;
    }
    ++consecutiveTransientFailures;
    // A counter of 2 becomes 3 and ends the pass; the number also goes into the error's text.
    if (consecutiveTransientFailures >= kAbortAfterTransientFailures) {
        return std::make_exception_ptr(APIError::serverUnreachable(consecutiveTransientFailures));
    }
    return nullptr;
}

QString photosErrorDescription(const std::exception_ptr& error) {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const platform::PhotoLibraryError& library) {
        text = library.description();
    } catch (const UploadError& upload) {
        // A fixed text replaces the description for this kind, so the rejected URL does not appear
        // in it.
        text = upload.kind() == UploadError::Kind::untrustedUploadURL
                   ? QStringLiteral("Untrusted upload URL (not the session's API origin)")
                   : upload.description();
    } catch (const APIError& api) {
        text = api.description();
    } catch (const LocalFileError& local) {
        text = local.description();
    } catch (const CancelledError&) {
        text = QStringLiteral("cancelled");
    } catch (const std::exception& other) {
        text = QString::fromUtf8(other.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    // Filtering after the handlers covers the text of every branch, including what() of unfamiliar
    // exceptions.
    return withoutSecrets(text);
}

QString firstCharacters(const QString& text, int limit) {
    return transfer_text::firstGraphemes(text, limit);
}

}  // namespace quillborn
