#pragma once

// Raw sqlite3 for the floors the store benchmarks are measured against.

#include <sqlite3.h>

#include <QString>
#include <stdexcept>

namespace quillborn::bench {

class RawDb {
public:
    // Opens `path` and runs `pragmas` (the store's own, for a fair floor).
    RawDb(const QString& path, const char* pragmas) {
        if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK) {
            throw std::runtime_error("open failed");
        }
        exec(pragmas);
    }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        return s;
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace quillborn::bench
