// How values are stored and read back: the fixed-width UTC date text, Booleans,
// bytes, enumerations; rows that cannot be read fail as a whole.

#include "persistence/photos_storage.h"
#include "persistence/row_decoding_error.h"
#include "persistence/sql_values.h"
#include "persistence/stored_date.h"
#include "persistence/testing/state_db_fixture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QTimeZone>

namespace quillborn {
namespace {

TEST(StoredDate, WritesFixedWidthUtcTextToTheMillisecond) {
    // Each case is checked three ways: both formatting routes must give the same text, and parsing
    // that text must give the same instant back.
    struct Case {
        QDateTime date;
        const char* text;
    };
    // The second case is 16:07 at an offset of 7200 seconds, so it lands on the same 14:07 UTC
    // text as the first. The third is one millisecond before the epoch, where a negative count
    // must still come out as .999 of the earlier second. The fourth is a leap day in a century
    // year.
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123), QTimeZone(0)), "2024-03-05 14:07:09.123"},
        {QDateTime(QDate(2024, 3, 5), QTime(16, 7, 9, 123), QTimeZone(7200)), "2024-03-05 14:07:09.123"},
        {QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), QTimeZone(0)), "1969-12-31 23:59:59.999"},
        {QDateTime(QDate(2000, 2, 29), QTime(0, 0), QTimeZone(0)), "2000-02-29 00:00:00.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db::formatStoredDate(c.date), c.text);
        EXPECT_EQ(db::storedDateText(c.date).view(), c.text);
        EXPECT_EQ(db::parseStoredDate(c.text), c.date.toUTC()) << c.text;
    }
}

TEST(StoredDate, AcceptsShorterFormsAndRefusesOtherText) {
    // Parts that are left out count as zero, and the text is taken as UTC whether a space or a "T"
    // stands before the time.
    EXPECT_EQ(db::parseStoredDate("2024-03-05 14:07:09"), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone(0)));
    EXPECT_EQ(db::parseStoredDate("2024-03-05T14:07"), QDateTime(QDate(2024, 3, 5), QTime(14, 7), QTimeZone(0)));
    EXPECT_EQ(db::parseStoredDate("2024-03-05"), QDateTime(QDate(2024, 3, 5), QTime(0, 0), QTimeZone(0)));
    // Some of these have the right shape but name no real moment: February 2024 has 29 days, and
    // hour 24 is out of range. A dot with no digits after it is refused too, although the same
    // text without the dot is accepted above.
    for (const char* bad : {"", "yesterday", "2024-02-30 00:00:00.000", "2024-03-05 24:00:00.000",
                            "2024-03-05 14:07:09.", "2024/03/05"}) {
        EXPECT_EQ(db::parseStoredDate(bad), std::nullopt) << bad;
    }
}

TEST(BoundText, IsStoredAsItsUtf8WhateverItsLengthOrContent) {
    SQLite::Database memory(":memory:", SQLite::OPEN_READWRITE);
    // The cast hands back the stored bytes of the bound text, so the check sees what SQLite holds
    // and not a string decoded a second time.
    SQLite::Statement select(memory, "SELECT CAST(? AS BLOB)");
    // The surrogate pair d83d de00 is one character of four UTF-8 bytes, while the lone halves
    // have no UTF-8 form and must match the replacement toUtf8 makes. The embedded NUL shows that
    // text is not cut at the first zero. The last two are 256 and 257 characters of three bytes
    // each, 768 and 771 bytes.
    const QString texts[] = {
        QString(),
        QStringLiteral("/home/a/Documents/plain.txt"),
        QStringLiteral("r\u00e4ksm\u00f6rg\u00e5s \u65e5\u672c"),
        QString(QChar(0xd83d)) + QChar(0xde00),
        QStringLiteral("lone ") + QChar(0xd800) + QStringLiteral(" and ") + QChar(0xdc00),
        QStringLiteral("before") + QChar(0) + QStringLiteral("after"),
        QString(256, QChar(0x65e5)),
        QString(257, QChar(0x65e5)),
    };
    for (const QString& text : texts) {
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this has
        // to come before the next bind.
        select.reset();
        db::bindValue(select, 1, text);
        ASSERT_TRUE(select.executeStep());
        const SQLite::Column column = select.getColumn(0);
        // The length comes from getBytes, since a C string would end at the embedded NUL and hide
        // a difference after it.
        EXPECT_EQ(QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes()), text.toUtf8())
            << text.size();
    }
}

TEST(SameWholeSecond, ComparesFlooredSeconds) {
    const auto t = [](qint64 ms) { return std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(0))); };
    // A missing date equals only another missing date; it is not treated as the epoch.
    EXPECT_TRUE(sameWholeSecond(std::nullopt, std::nullopt));
    EXPECT_FALSE(sameWholeSecond(t(0), std::nullopt));
    // 1000 and 1999 ms both floor to second 1, while 999 and 1000 differ by a single millisecond
    // but fall in seconds 0 and 1.
    EXPECT_TRUE(sameWholeSecond(t(1000), t(1999)));
    EXPECT_FALSE(sameWholeSecond(t(999), t(1000)));
    // Before the epoch, flooring and truncating differ: -1 and -999 ms both floor to second -1.
    // Truncation would make them 0 and wrongly equate -1 with 0 in the next check.
    EXPECT_TRUE(sameWholeSecond(t(-1), t(-999)));
    EXPECT_FALSE(sameWholeSecond(t(-1), t(0)));
}

// gtest builds a new fixture object for each test, so every test here starts with its own folder
// and database.
class StoredRows : public testing::StateDBFixture {};

TEST_F(StoredRows, BooleansDatesAndNumbersReadBackByTheirRules) {
    // No column list is given, so these values depend on the order of the table's columns. The
    // flag 2 must read as true, and a plain number in the date column is taken as seconds since
    // the epoch.
    exec("INSERT INTO deferred_deletions VALUES ('two', '/p', 2, 'c', 1700000000)");
    exec("INSERT INTO deferred_deletions VALUES ('real', '/p', 0, 'c', 1700000000.5)");
    // The 2030 limit lies well after both stamps, which fall in November 2023, so both rows are
    // returned.
    const QList<DeferredDeletion> rows = await(db->expiredOrphans("c", at("2030-01-01 00:00:00.000")));
    ASSERT_EQ(rows.size(), 2);
    // Rows are told apart by id, so the test does not rely on the order they come back in.
    for (const DeferredDeletion& row : rows) {
        if (row.serverId == "two") {
            EXPECT_TRUE(row.isFolder);
            EXPECT_EQ(row.markedAt, QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone(0)));
        } else {
            // The half second survives: 1700000000.5 s is 1700000000500 ms.
            EXPECT_EQ(row.markedAt.toMSecsSinceEpoch(), 1700000000500);
        }
    }
}

TEST_F(StoredRows, ARowThatCannotBeReadFailsTheWholeRead) {
    // A readable row stands beside the bad one to show that the read throws and does not return
    // the good row alone.
    exec("INSERT INTO deferred_deletions VALUES ('ok', '/p', 0, 'c', '2024-01-01 00:00:00.000')");
    exec("INSERT INTO deferred_deletions VALUES ('bad', '/p', 0, 'c', '1 not a date')");
    EXPECT_THROW(await(db->expiredOrphans("c", at("2030-01-01 00:00:00.000"))), db::RowDecodingError);
    exec(
        "INSERT INTO selection_paths (localPath, clientId, addedAt, serverRootName, state) "
        "VALUES ('/x', 'c', '2024-01-01 00:00:00.000', 'x', 'removed')");
    EXPECT_THROW(await(db->selections("c")), SQLite::Exception);
}

TEST_F(StoredRows, ReadsSeeOneCommittedStateAndFailedWritesLeaveNothing) {
    await(db->setUserSetting("a", "1"));
    // Both settings are written before the throw, so finding "a" still "1" and "b" absent proves
    // that the whole body was undone. The body's own exception type reaches the caller.
    EXPECT_THROW(await(db->dbPool().write([](db::Connection& c) {
                     StateDB::writeSetting(c, "a", "2");
                     StateDB::writeSetting(c, "b", "2");
                     throw std::runtime_error("body failed");
                 })),
                 std::runtime_error);
    EXPECT_EQ(await(db->userSetting("a")), QString("1"));
    EXPECT_EQ(await(db->userSetting("b")), std::nullopt);

    // A read started before a write sees the state before it, all through.
    const auto pair = await(db->dbPool().read([&](db::Connection& c) {
        // The same read body looks at "a" on both sides of a nested write. That write has to
        // finish while the read is still open, so the writer must not wait for readers.
        const std::optional<QString> before = StateDB::readSetting(c, "a");
        db->dbPool().withWriter([](db::Connection& w) { StateDB::writeSetting(w, "a", "3"); });
        return std::make_pair(before, StateDB::readSetting(c, "a"));
    }));
    EXPECT_EQ(pair.first, QString("1"));
    EXPECT_EQ(pair.second, QString("1"));
    EXPECT_EQ(await(db->userSetting("a")), QString("3"));
}

TEST_F(StoredRows, PhotosSnapshotAndManifestGenerations) {
    exec(
        "INSERT INTO photos_assets (assetKey, clientId, localIdentifier, mediaType, mediaSubtypes, creationDate, "
        "pixelWidth, pixelHeight, durationSeconds, isFavorite, isHidden) "
        "VALUES ('k1', 'c', 'L1', 'video', 4, '2024-01-01 00:00:00.000', 10, 20, 1.5, 1, 0)");
    exec(
        "INSERT INTO photos_resources (clientId, assetKey, role, contentHash, size) VALUES ('c', 'k1', 'original', "
        "'h', 7)");
    exec("INSERT INTO photos_resources (clientId, assetKey, role, size) VALUES ('c', 'k1', 'pairedVideo', 8)");
    exec("INSERT INTO photos_albums VALUES ('al', 'c', NULL, 'Trip', 'folder')");
    // Members go in with position 2 first, so getting k1 before k2 below shows that position
    // decides the order and not insertion. k2 has no asset row and is still listed.
    exec("INSERT INTO photos_album_members VALUES ('c', 'al', 'k2', 2)");
    exec("INSERT INTO photos_album_members VALUES ('c', 'al', 'k1', 1)");
    // An album of another client, which the snapshot of "c" must leave out.
    exec("INSERT INTO photos_albums VALUES ('other', 'c2', NULL, 'x', 'userAlbum')");

    const PhotosManifestSnapshot snapshot = await(db->photosManifestSnapshot("c"));
    ASSERT_EQ(snapshot.assets.size(), 1);
    EXPECT_EQ(snapshot.assets.front().mediaType, PhotoMediaType::video);
    EXPECT_TRUE(snapshot.assets.front().isFavorite);
    EXPECT_EQ(snapshot.assets.front().modificationDate, std::nullopt);
    EXPECT_EQ(snapshot.resourcesByAssetKey.value("k1").size(), 2);
    ASSERT_EQ(snapshot.albums.size(), 1);
    EXPECT_EQ(snapshot.albums.front().kind, PhotoAlbum::Kind::folder);
    const QList<PhotoAlbumMember> members = snapshot.membersByAlbumId.value("al");
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[0].assetKey, "k1");
    EXPECT_EQ(members[1].assetKey, "k2");

    EXPECT_EQ(await(db->latestPhotoManifestGeneration("c")), std::nullopt);
    // The id is left empty on purpose: recording returns a copy with the id filled in, and this
    // local value keeps none.
    PhotoManifestGeneration generation{.id = std::nullopt,
                                       .clientId = "c",
                                       .generation = 1,
                                       .payloadHash = "h1",
                                       .assetCount = 1,
                                       .albumCount = 1,
                                       .createdAt = clock.now()};
    const PhotoManifestGeneration first = await(db->recordPhotoManifestGeneration(generation));
    ASSERT_TRUE(first.id.has_value());
    generation.generation = 2;
    await(db->recordPhotoManifestGeneration(generation));
    EXPECT_EQ(await(db->latestPhotoManifestGeneration("c"))->generation, 2);
    // Generation 2 is already recorded for this client. The payload hash was also the same for
    // generations 1 and 2, and that was accepted, so it is the repeated number that is refused.
    EXPECT_THROW(await(db->recordPhotoManifestGeneration(generation)), SQLite::Exception);
}

}  // namespace
}  // namespace quillborn
