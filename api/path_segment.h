#pragma once

#include <QString>

namespace quillborn {

// A server identifier as exactly one percent-encoded path segment: "/", "?",
// "#", "%" and everything outside the URL's unreserved characters are
// encoded, so an identifier never addresses another path or starts a query.
// Letters, digits, "-", ".", "_" and "~" stay as they are.
//
// Throws APIError::encoding, before anything is sent, for an empty identifier
// and for "." and "..": a URL cannot carry those as a literal segment (they
// are path navigation, even percent-encoded), so they would address the
// parent path.
QString pathSegment(const QString& identifier);

}  // namespace quillborn
