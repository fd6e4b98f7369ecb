#pragma once

// Which failures of a Photos pass end it, and how a failure reads in a
// summary, a failure record or a log line.

#include "api/secret_free_text.h"

#include <QString>
#include <exception>

namespace quillborn {

// A transport failure or a 5xx reply of the web service or the uploads.
bool isTransientUploadError(const std::exception_ptr& error);

// The error that ends the pass, or null when it goes on: a full account
// (507) at once; the third transient failure in a row (the counter is
// raised here, and reset by the pass after each stored upload) as
// APIError::serverUnreachable. Other failures leave the counter alone.
std::exception_ptr photosAbortError(const std::exception_ptr& error, int& consecutiveTransientFailures);

// The error's own description (a library error: its case and values), with
// anything that could let someone act as the user taken out: the query and
// user part of every URL (signed upload URLs) and bearer tokens.
QString photosErrorDescription(const std::exception_ptr& error);

// The first `limit` user-perceived characters.
QString firstCharacters(const QString& text, int limit = 500);

}  // namespace quillborn
