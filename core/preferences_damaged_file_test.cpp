/*
 * Tests how the preferences store copes with files that are cut short, are not JSON, or hold
 * entries it cannot decode, and with a stray temporary file. The fixture seeds a good file through
 * the store itself, and the tests then alter the folder behind the store's back. Checks use newly
 * built stores where the result must come from disk rather than from a cache. The damage cases
 * share one parameterised test.
 */
#include "core/preferences.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ostream>

namespace quillborn {
namespace {

class PreferencesDamagedFile : public ::testing::Test {
protected:
    // The seeding store is gone when SetUp ends, so only the file carries these two values into a
    // test.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        PreferencesStore prefs(kDomain, root_.path());
        ASSERT_TRUE(prefs.setText("computer", "old"));
        ASSERT_TRUE(prefs.setInteger("count", 7));
    }

    // Truncates and writes in place, bypassing the store. The file is closed on return, so the new
    // content is visible to whatever opens it next.
    void overwrite(const QByteArray& content) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QByteArray content() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString path() const { return QDir(root_.path()).filePath(kDomain + ".json"); }

    static inline const QString kDomain = "se.quillborn.QuillbornBackup";
    QTemporaryDir root_;
};

// A crash after the new content went to a temporary file but before the
// rename leaves that file behind; the store must keep reading the old one.
TEST_F(PreferencesDamagedFile, LeftoverTemporaryFileLeavesTheOldFileInCharge) {
    const QByteArray before = content();
    QFile leftover(path() + ".Xq3kLm");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    // The text stops in the middle of a key, as if the writer had died there. The store opens only
    // the exact path from path(), so this neighbour is not looked at.
    leftover.write(R"({"computer": {"type": "text", "val)");
    leftover.close();

    PreferencesStore prefs(kDomain, root_.path());
    EXPECT_EQ(prefs.text("computer"), "old");
    EXPECT_EQ(content(), before);
    ASSERT_TRUE(prefs.setText("computer", "new"));
    EXPECT_EQ(PreferencesStore(kDomain, root_.path()).text("computer"), "new");
}

// A write replaces the file by rename, never rewriting it in place, so a
// reader (or a crash) sees either the old file or the new one.
TEST_F(PreferencesDamagedFile, WriteReplacesTheFileRatherThanRewritingIt) {
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &before), 0);
    // Opened before the write, this handle stays on the old file after the rename. Had the store
    // rewritten the file in place, the handle would read "new" below.
    QFile oldHandle(path());
    ASSERT_TRUE(oldHandle.open(QIODevice::ReadOnly));

    PreferencesStore prefs(kDomain, root_.path());
    ASSERT_TRUE(prefs.setText("computer", "new"));

    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_TRUE(oldHandle.readAll().contains("old"));
}

struct DamageCase {
    const char* name;
    QByteArray content;
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the seeded fixture with a parameter, since the fixture derives from plain Test and has
// no GetParam().
class PreferencesDamage : public PreferencesDamagedFile, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(PreferencesDamage, DamagedFileReadsAsEmptyAndCanBeWrittenAgain) {
    QByteArray damaged = GetParam().content;
    // A null content asks for the seeded file cut in half, which cannot be written as a constant
    // because it depends on what the store wrote.
    if (damaged.isNull()) {
        damaged = content().left(content().size() / 2);  // truncated mid-write
    }
    overwrite(damaged);
    // Must exist before the first read below, because that read is what logs the damage.
    LogCapture capture;

    PreferencesStore prefs(kDomain, root_.path());
    EXPECT_FALSE(prefs.contains("computer"));
    EXPECT_FALSE(prefs.integer("count"));
    EXPECT_TRUE(prefs.keys().isEmpty());
    EXPECT_TRUE(capture.contains("damaged"));

    ASSERT_TRUE(prefs.setBoolean("fresh", true));
    const PreferencesStore reread(kDomain, root_.path());
    EXPECT_EQ(reread.boolean("fresh"), true);
    // Only the new key is left: the damaged file read as empty, so the write started from an empty
    // object.
    EXPECT_EQ(reread.keys(), QStringList{"fresh"});
}

// The binary case passes its length because its first byte is zero and would otherwise end the
// data. The array case is valid JSON and fails only because the top level is not an object.
INSTANTIATE_TEST_SUITE_P(Cases, PreferencesDamage,
                         ::testing::Values(DamageCase{"truncated", QByteArray()},
                                           DamageCase{"emptyFile", QByteArray("")},
                                           DamageCase{"binary", QByteArray("\x00\x01\xfe\xff", 4)},
                                           DamageCase{"array", QByteArray("[1, 2]")}),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries this version cannot read are skipped one by one; the rest is kept.
TEST_F(PreferencesDamagedFile, MalformedEntriesReadAsMissing) {
    // "overflow" is 2^63, one more than qint64 can hold. "untagged" and "unknownType" fail on the
    // tag, so contains() rejects them too. The other bad entries have a known tag and fail only
    // when their getter decodes the value.
    overwrite(R"({
        "good": {"type": "integer", "value": "5"},
        "untagged": 5,
        "unknownType": {"type": "date", "value": "x"},
        "notANumber": {"type": "integer", "value": "five"},
        "overflow": {"type": "integer", "value": "9223372036854775808"},
        "mixedList": {"type": "textList", "value": ["a", 1]},
        "badBase64": {"type": "bytes", "value": "!!"},
        "boolAsText": {"type": "boolean", "value": "true"}
    })");
    PreferencesStore prefs(kDomain, root_.path());
    EXPECT_EQ(prefs.integer("good"), 5);
    EXPECT_FALSE(prefs.contains("untagged"));
    EXPECT_FALSE(prefs.contains("unknownType"));
    EXPECT_FALSE(prefs.integer("notANumber"));
    EXPECT_FALSE(prefs.integer("overflow"));
    EXPECT_FALSE(prefs.textList("mixedList"));
    EXPECT_FALSE(prefs.bytes("badBase64"));
    EXPECT_FALSE(prefs.boolean("boolAsText"));

    // A write keeps what it cannot read rather than dropping it.
    ASSERT_TRUE(prefs.setInteger("good", 6));
    EXPECT_TRUE(content().contains("unknownType"));
}

}  // namespace
}  // namespace quillborn
