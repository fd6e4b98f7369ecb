/*
 * Builds the decoding exception, putting a fixed prefix before the caller's message.
 */
#include "persistence/row_decoding_error.h"

#include <sqlite3.h>

namespace quillborn::db {

RowDecodingError::RowDecodingError(const std::string& message)
    : SQLite::Exception("row decoding failed: " + message, SQLITE_MISMATCH) {}

}  // namespace quillborn::db
