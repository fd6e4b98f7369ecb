/*
 * Opens test databases with a given clock and home folder, and turns date text into values for
 * tests.
 */
#include "persistence/testing/state_db_fixture.h"

#include "persistence/stored_date.h"

namespace quillborn::testing {

std::shared_ptr<StateDB> makeTestStateDB(const QString& path, const Clock& clock) {
    return std::make_shared<StateDB>(
        path, StateDBOptions{.clock = clock, .homeFolder = [] { return QStringLiteral("/home/anna"); }});
}

void StateDBFixture::SetUp() {
    ASSERT_TRUE(folder_.isValid());
    db = std::make_shared<StateDB>(databasePath(), options());
}

StateDBOptions StateDBFixture::options() {
    return StateDBOptions{.clock = clock, .homeFolder = [this] { return home; }};
}

void StateDBFixture::reopen() {
    // The old pointer is dropped first, so the file closes before it opens again, provided that
    // nobody else holds the database.
    db.reset();
    db = std::make_shared<StateDB>(databasePath(), options());
}

QDateTime StateDBFixture::at(const char* utcText) {
    const auto date = db::parseStoredDate(utcText);
    if (!date) {
        // ASSERT macros need a void function, so this records the failure and returns an invalid
        // date.
        ADD_FAILURE() << "bad test date " << utcText;
        return {};
    }
    return *date;
}

}  // namespace quillborn::testing
