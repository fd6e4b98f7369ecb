#pragma once

// A StateDB in a temporary folder with a fake clock and a fixed home folder,
// plus raw SQL helpers to look at and arrange rows directly.

#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "persistence/state_db.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>

namespace quillborn::testing {

// A StateDB at `path` whose wall time is `clock` and whose user lives in
// "/home/anna".
std::shared_ptr<StateDB> makeTestStateDB(const QString& path, const Clock& clock);

class StateDBFixture : public ::testing::Test {
protected:
    void SetUp() override;

    QString databasePath() const { return folder_.filePath(QStringLiteral("state.sqlite")); }
    StateDBOptions options();
    // Closes and opens the database again on the same file.
    void reopen();

    template <class T>
    T await(QCoro::Task<T> task) {
        return runAsync(std::move(task));
    }

    // Runs a statement on the writer outside any operation.
    template <class... Args>
    int exec(const std::string& sql, const Args&... args) {
        return db->dbPool().withWriter([&](db::Connection& c) { return c.execute(sql, args...); });
    }
    template <class... Args>
    qint64 scalar(const std::string& sql, const Args&... args) {
        return db->dbPool().withWriter([&](db::Connection& c) { return c.scalarInt64(sql, args...); });
    }
    template <class... Args>
    QString text(const std::string& sql, const Args&... args) {
        return db->dbPool().withWriter([&](db::Connection& c) {
            QString value;
            c.forEachRow(
                sql, [&](auto& row) { value = db::textAt(row, 0); }, args...);
            return value;
        });
    }

    static QDateTime at(const char* utcText);

    QTemporaryDir folder_;
    FakeClock clock{at("2026-03-05 14:07:09.123")};
    QString home = QStringLiteral("/home/anna");
    std::shared_ptr<StateDB> db;
};

}  // namespace quillborn::testing
