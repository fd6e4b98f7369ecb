#pragma once

#include <SQLiteCpp/Exception.h>

#include <string>

namespace quillborn::db {

// A fetched row that cannot be read into its record: a required column that is
// missing or NULL, a date text that is no date, an enumeration text that is no
// case. It is one of the database layer's errors (SQLITE_MISMATCH), so callers
// that pass database errors on pass this one on too.
class RowDecodingError : public SQLite::Exception {
public:
    explicit RowDecodingError(const std::string& message);
};

}  // namespace quillborn::db
