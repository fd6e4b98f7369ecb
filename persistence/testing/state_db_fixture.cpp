#include "persistence/testing/state_db_fixture.h"

#include "persistence/stored_date.h"

namespace quillborn::testing {

void StateDBFixture::SetUp() {
    ASSERT_TRUE(folder_.isValid());
    db = std::make_unique<StateDB>(databasePath(), options());
}

StateDBOptions StateDBFixture::options() {
    StateDBOptions options;
    options.clock = &clock;
    options.homeFolder = [this] { return home; };
    return options;
}

void StateDBFixture::reopen() {
    db.reset();
    db = std::make_unique<StateDB>(databasePath(), options());
}

QDateTime StateDBFixture::at(const char* utcText) {
    const auto date = db::parseStoredDate(utcText);
    if (!date) {
        ADD_FAILURE() << "bad test date " << utcText;
        return {};
    }
    return *date;
}

}  // namespace quillborn::testing
