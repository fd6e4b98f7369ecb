/*
 * Tests that values come back exactly and only under the type they were written with, and that
 * several stores on one file cooperate. Each fixture test has its own temporary folder, and
 * store() builds a fresh object on the same domain each time, so two calls act like two
 * independent users of the file. The last test uses the default folder instead and therefore
 * depends on the environment.
 */
#include "core/preferences.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

namespace quillborn {
namespace {

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

class PreferencesRoundTrip : public ::testing::Test {
protected:
    QTemporaryDir root_;
    // A store holds a mutex and cannot be copied or moved. Returning it by value works because the
    // object is built directly in the caller's variable.
    PreferencesStore store() const { return PreferencesStore("se.quillborn.QuillbornBackup.shared", root_.path()); }
};

TEST_F(PreferencesRoundTrip, ValuesSurviveANewStoreExactly) {
    {
        // The inner scope destroys the writer before the reader is built, so the checks below see
        // only what reached the disk.
        auto writer = store();
        // 9007199254740993 is 2^53 + 1, which a double rounds to 9007199254740992. It would come
        // back changed if integers were stored as JSON numbers.
        for (qint64 value : {kMin, kMax, qint64(0), qint64(-1), qint64(9007199254740993)}) {
            ASSERT_TRUE(writer.setInteger(QString::number(value), value));
        }
        ASSERT_TRUE(writer.setBoolean("flag", true));
        ASSERT_TRUE(writer.setReal("pi", 3.141592653589793));
        // The smallest positive double. It would be lost as zero if the text form kept too few
        // digits or used a fixed number of decimals.
        ASSERT_TRUE(writer.setReal("tiny", 5e-324));
        ASSERT_TRUE(writer.setReal("infinite", -std::numeric_limits<double>::infinity()));
        ASSERT_TRUE(writer.setText("name", QString::fromUtf8("Åsa's \"dator\" \u00e9")));
        ASSERT_TRUE(writer.setText("empty", ""));
        // The length is explicit because the data starts with a zero byte: three escaped bytes
        // plus the six characters of " bytes" make 9.
        ASSERT_TRUE(writer.setBytes("blob", QByteArray("\x00\xff\x10 bytes", 9)));
        ASSERT_TRUE(writer.setTextList("folders", {"/home/a", "/home/b"}));
    }
    const auto reader = store();
    for (qint64 value : {kMin, kMax, qint64(0), qint64(-1), qint64(9007199254740993)}) {
        EXPECT_EQ(reader.integer(QString::number(value)), value);
    }
    EXPECT_EQ(reader.boolean("flag"), true);
    EXPECT_EQ(reader.real("pi"), 3.141592653589793);
    EXPECT_EQ(reader.real("tiny"), 5e-324);
    EXPECT_EQ(reader.real("infinite"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(reader.text("name"), QString::fromUtf8("Åsa's \"dator\" \u00e9"));
    EXPECT_EQ(reader.text("empty"), QString(""));
    EXPECT_EQ(reader.bytes("blob"), QByteArray("\x00\xff\x10 bytes", 9));
    EXPECT_EQ(reader.textList("folders"), (QStringList{"/home/a", "/home/b"}));
}

// One row of the type matrix: how to write a value under "k" and which type must then be reported.
struct TypeCase {
    const char* name;
    std::function<void(PreferencesStore&)> write;
    PreferenceType type;
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.name;
}

class PreferencesTypes : public ::testing::TestWithParam<TypeCase> {};

// An integer is not text, and "1" is not an integer: every getter but the
// written type's own answers nullopt.
TEST_P(PreferencesTypes, OnlyTheWrittenTypeReadsBack) {
    QTemporaryDir root;
    PreferencesStore prefs("domain", root.path());
    GetParam().write(prefs);
    EXPECT_EQ(prefs.type("k"), GetParam().type);
    // Compares presence with the expected type, so each line checks both the match and the
    // mismatches. Storing false still counts as present.
    EXPECT_EQ(prefs.boolean("k").has_value(), GetParam().type == PreferenceType::Boolean);
    EXPECT_EQ(prefs.integer("k").has_value(), GetParam().type == PreferenceType::Integer);
    EXPECT_EQ(prefs.real("k").has_value(), GetParam().type == PreferenceType::Real);
    EXPECT_EQ(prefs.text("k").has_value(), GetParam().type == PreferenceType::Text);
    EXPECT_EQ(prefs.bytes("k").has_value(), GetParam().type == PreferenceType::Bytes);
    EXPECT_EQ(prefs.textList("k").has_value(), GetParam().type == PreferenceType::TextList);
}

// Most rows write some form of 1, so a getter that converted between types would find something
// plausible and be caught. The bytes row is the subtle one: its value is also a JSON string on
// disk, "MQ==", and only the tag separates it from text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreferencesTypes,
    ::testing::Values(TypeCase{"boolean", [](auto& p) { p.setBoolean("k", false); }, PreferenceType::Boolean},
                      TypeCase{"integer", [](auto& p) { p.setInteger("k", 1); }, PreferenceType::Integer},
                      TypeCase{"real", [](auto& p) { p.setReal("k", 1.0); }, PreferenceType::Real},
                      TypeCase{"text", [](auto& p) { p.setText("k", "1"); }, PreferenceType::Text},
                      TypeCase{"bytes", [](auto& p) { p.setBytes("k", "1"); }, PreferenceType::Bytes},
                      TypeCase{"textList", [](auto& p) { p.setTextList("k", {"1"}); }, PreferenceType::TextList}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesRoundTrip, StoresOfOneDomainSeeEachOthersWrites) {
    auto first = store();
    auto second = store();
    EXPECT_FALSE(second.contains("a"));  // cached as empty
    ASSERT_TRUE(first.setText("a", "1"));
    // The second store had cached the stamp of a missing file. The write made the file exist, so
    // the stamps differ and the store reads again.
    EXPECT_EQ(second.text("a"), "1");
    ASSERT_TRUE(second.setText("b", "2"));
    // The second write kept the first store's key.
    EXPECT_EQ(first.text("a"), "1");
    EXPECT_EQ(first.text("b"), "2");
    ASSERT_TRUE(first.remove("a"));
    EXPECT_FALSE(second.contains("a"));
    EXPECT_EQ(second.keys(), QStringList{"b"});
}

// Each write re-reads the file under a lock, so writers of different keys
// never drop each other's values, whichever thread (or process) they are in.
TEST_F(PreferencesRoundTrip, ConcurrentWritersLoseNoKeys) {
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 10;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer number is captured by value because the loop changes it while threads run.
        // Each thread builds its own store, so mutex_ inside the object gives no protection
        // between them; the lock per path has to.
        writers.emplace_back([this, w] {
            auto prefs = store();
            for (int k = 0; k < kKeysEach; ++k) {
                prefs.setInteger(QString("w%1.k%2").arg(w).arg(k), qint64(w) * 1000 + k);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // Built after all joins, so it reads the final file. A lost update would leave fewer than 4 *
    // 10 = 40 keys.
    const auto prefs = store();
    EXPECT_EQ(prefs.keys().size(), kWriters * kKeysEach);
    // Writer 3 and key 9 give 3 * 1000 + 9 = 3009, which shows that values were not swapped
    // between keys.
    EXPECT_EQ(prefs.integer("w3.k9"), 3009);
}

// A write replaces the whole entry, tag included, so the old text does not linger beside the
// integer.
TEST_F(PreferencesRoundTrip, OverwriteChangesTheType) {
    auto prefs = store();
    prefs.setText("k", "42");
    prefs.setInteger("k", 42);
    EXPECT_EQ(prefs.integer("k"), 42);
    EXPECT_FALSE(prefs.text("k"));
}

// Writes into the folder named by XDG_CONFIG_HOME, so that variable must be set for the run and
// the file stays there afterwards.
TEST(PreferencesLocation, DefaultFolderIsTheConfigFolder) {
    PreferencesStore prefs("se.quillborn.QuillbornBackup", PreferencesStore::defaultRootDir());
    EXPECT_EQ(prefs.filePath(),
              QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/quillborn/se.quillborn.QuillbornBackup.json");
    ASSERT_TRUE(prefs.setBoolean("onboardingMigrated", true));
    EXPECT_TRUE(QFile::exists(prefs.filePath()));
    // Masks out everything but the read bits for group and others, which must both be clear
    // because the store gives the file to its owner alone.
    EXPECT_EQ(QFile::permissions(prefs.filePath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions{});
}

}  // namespace
}  // namespace quillborn
