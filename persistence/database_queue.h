#pragma once

#include "persistence/database_pool.h"

namespace quillborn::db {

// A single connection for everything: reads and writes run one at a time, in
// submission order, on one worker thread, each in its own transaction. For
// small files where concurrency buys nothing; the file keeps its journal mode.
class DatabaseQueue final : public DatabasePool {
public:
    explicit DatabaseQueue(const QString& path) : DatabasePool(path, 0, false) {}
};

}  // namespace quillborn::db
