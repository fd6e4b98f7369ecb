/*
 * Holds the UUID text writer to fixed strings and to Qt's own output, and checks that the reader
 * takes such text back and tells garbage from the nil UUID.
 */
#include "core/uuid.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

TEST(UuidText, IsUpperCaseWithoutBracesAndReadsBack) {
    const QUuid uuid = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
    EXPECT_EQ(uuidText(uuid), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    const QString fresh = newUuidText();
    EXPECT_EQ(fresh.size(), 36);
    EXPECT_EQ(fresh, fresh.toUpper());
    EXPECT_EQ(parseUuidText(fresh), QUuid::fromString(fresh));
    EXPECT_EQ(parseUuidText(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")), uuid);
    // QUuid turns garbage and the all-zero text into the same null value, so this pair fails if
    // the reader looks only at isNull().
    EXPECT_FALSE(parseUuidText(QStringLiteral("not-a-uuid")));
    EXPECT_TRUE(parseUuidText(QStringLiteral("00000000-0000-0000-0000-000000000000")));
}

TEST(UuidText, EveryDigitIsWrittenInItsPlace) {
    // Each byte doubles its own digit, so a misplaced byte shows.
    const QUuid uuid = QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
    EXPECT_EQ(uuidText(uuid), QStringLiteral("00112233-4455-6677-8899-AABBCCDDEEFF"));
    EXPECT_EQ(uuidText(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    for (int i = 0; i < 100; ++i) {
        const QUuid fresh = QUuid::createUuid();
        EXPECT_EQ(uuidText(fresh), fresh.toString(QUuid::WithoutBraces).toUpper());
    }
}

}  // namespace
}  // namespace quillborn
