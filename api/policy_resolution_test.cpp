// From the policy document to BackupPolicy: built-in lists, defaults for
// absent or unparseable values, home folder expansion.

#include "api/backup_policy.h"
#include "api/policy_document.h"
#include "api/testing/qt_printers.h"
#include "core/json.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

const QString kHome = QStringLiteral("/home/anna");

// Decodes and resolves in one go, with a fixed home folder so that the expected paths do not
// depend on the machine. A wrong JSON type throws json::DecodeError out of the decode step.
BackupPolicy resolveJson(const char* json) {
    return BackupPolicy::resolve(PolicyDTO::decode(QByteArray(json)), kHome);
}

TEST(PolicyResolution, AnEmptyDocumentGivesTheBuiltInListsAndDefaults) {
    const BackupPolicy p = resolveJson("{}");

    EXPECT_EQ(p.blackListFiles, BackupPolicy::builtInBlackListFiles);
    // The counts are written out so that adding or dropping a built-in entry shows up here; the
    // comparison above would follow the list silently.
    EXPECT_EQ(p.blackListFiles.size(), 7);
    EXPECT_EQ(p.blackListDirectories.size(), 14);
    EXPECT_EQ(p.blacklistedAbsolutePaths,
              (QStringList{"/home/anna/Library/Caches", "/home/anna/Library/Logs", "/home/anna/.Trash"}));
    EXPECT_FALSE(p.includeHidden);
    // 2 * 1024^3 bytes, one more than a 32-bit int can hold, so the field has to stay a qint64.
    EXPECT_EQ(p.maxFilesSize, 2147483648LL);
    EXPECT_EQ(p.maxUploadSpeedBps, 0);
    EXPECT_EQ(p.maxDownloadSpeedBps, 0);
    EXPECT_TRUE(p.availableDeleteOptions.isEmpty());
    EXPECT_FALSE(p.autoDeleteDefaultEnabled);
    EXPECT_TRUE(p.autoDeleteUserCanChange);
    // -1 means that no number of days applies; it also results when automatic deletion is on by
    // default but no days are offered.
    EXPECT_EQ(p.keepDeletedFilesDays, -1);
}

// A group without @type is taken like a mac group. The ~ is replaced even inside a path, so
// "/opt/x/~/y" becomes "/opt/x//home/anna/y" with a double slash, and a trailing slash is kept.
// The document's paths come before the built-in ones.
TEST(PolicyResolution, AbsolutePathGroupsOfTypePcAreSkippedAndHomeIsFilledIn) {
    const BackupPolicy p = resolveJson(R"({"Blacklist":{"AbsolutePaths":[
        {"@type":"PC","AbsolutePath":["C:\\Windows"]},
        {"@type":"mac","AbsolutePath":["$HOME/Movies","~/Documents/"]},
        {"AbsolutePath":["/opt/x/~/y"]}]}})");

    EXPECT_EQ(p.blacklistedAbsolutePaths,
              (QStringList{"/home/anna/Movies", "/home/anna/Documents/", "/opt/x//home/anna/y",
                           "/home/anna/Library/Caches", "/home/anna/Library/Logs", "/home/anna/.Trash"}));
}

// thumbs.db is built in as well, so it appears twice: 1 name from the document and 7 built-in ones
// give 8. Folders add up the same way, 1 and 14 giving 15.
TEST(PolicyResolution, DocumentFileNamesComeFirstLowercasedWithoutDeduplication) {
    const BackupPolicy p = resolveJson(R"({"Blacklist":{"Files":{"File":["Thumbs.DB"]},"Dirs":{"Dir":["Build"]}}})");

    EXPECT_EQ(p.blackListFiles.first(), "thumbs.db");
    EXPECT_EQ(p.blackListFiles.count("thumbs.db"), 2);
    EXPECT_EQ(p.blackListFiles.size(), 8);
    EXPECT_TRUE(p.blackListDirectories.contains("build"));
    EXPECT_EQ(p.blackListDirectories.size(), 15);
}

struct ScalarCase {
    const char* json;
    qint64 maxFilesSize;
    bool includeHidden;
    qint64 uploadBps;
    // Bits per second divided by 8 and rounded down: 8000000 gives 1000000, and 7 gives 0.
    qint64 uploadBytes;
};

void PrintTo(const ScalarCase& c, std::ostream* os) {
    *os << c.json;
}

class PolicyScalars : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(PolicyScalars, ResolveWithTheirDefaults) {
    const ScalarCase c = GetParam();
    const BackupPolicy p = resolveJson(c.json);
    EXPECT_EQ(p.maxFilesSize, c.maxFilesSize) << c.json;
    EXPECT_EQ(p.includeHidden, c.includeHidden) << c.json;
    EXPECT_EQ(p.maxUploadSpeedBps, c.uploadBps) << c.json;
    EXPECT_EQ(p.maxUploadSpeedBytes(), c.uploadBytes) << c.json;
}

// A size that does not parse as a qint64 falls back to 2147483648: a leading space, an exponent,
// or 9223372036854775808, which is one past the largest qint64. A plus sign parses, and 0, -1 and
// the smallest qint64 are kept as they are. For Hidden, "1" excludes hidden items while "0" and
// "yes" both include them.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyScalars,
    ::testing::Values(ScalarCase{R"({"Blacklist":{"MaxFileSize":"abc"}})", 2147483648LL, false, 0, 0},
                      ScalarCase{R"({"Blacklist":{"MaxFileSize":" 100"}})", 2147483648LL, false, 0, 0},
                      ScalarCase{R"({"Blacklist":{"MaxFileSize":"1e6"}})", 2147483648LL, false, 0, 0},
                      ScalarCase{R"({"Blacklist":{"MaxFileSize":"0"}})", 0, false, 0, 0},
                      ScalarCase{R"({"Blacklist":{"MaxFileSize":"-1"}})", -1, false, 0, 0},
                      ScalarCase{R"({"Blacklist":{"MaxFileSize":"+500"}})", 500, false, 0, 0},
                      ScalarCase{R"({"Blacklist":{"MaxFileSize":"9223372036854775808"}})", 2147483648LL, false, 0, 0},
                      ScalarCase{R"({"Blacklist":{"MaxFileSize":"-9223372036854775808"}})",
                                 std::numeric_limits<qint64>::min(), false, 0, 0},
                      ScalarCase{R"({"Blacklist":{"Hidden":"0"}})", 2147483648LL, true, 0, 0},
                      ScalarCase{R"({"Blacklist":{"Hidden":"yes"}})", 2147483648LL, true, 0, 0},
                      ScalarCase{R"({"Blacklist":{"Hidden":"1"}})", 2147483648LL, false, 0, 0},
                      ScalarCase{R"({"MaxUploadSpeed":"8000000"})", 2147483648LL, false, 8000000, 1000000},
                      ScalarCase{R"({"MaxUploadSpeed":"7"})", 2147483648LL, false, 7, 0},
                      ScalarCase{R"({"MaxUploadSpeed":"-"})", 2147483648LL, false, 0, 0}));

struct RetentionCase {
    const char* json;
    QList<int> options;
    int keepDays;
    bool userCanChange;
};

void PrintTo(const RetentionCase& c, std::ostream* os) {
    *os << c.json;
}

class PolicyRetention : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(PolicyRetention, ResolvesChoicesAndDefault) {
    const RetentionCase c = GetParam();
    const BackupPolicy p = resolveJson(c.json);
    EXPECT_EQ(p.availableDeleteOptions, c.options) << c.json;
    EXPECT_EQ(p.keepDeletedFilesDays, c.keepDays) << c.json;
    EXPECT_EQ(p.autoDeleteUserCanChange, c.userCanChange) << c.json;
}

// Days that are not numbers are dropped and the rest sorted upwards with duplicates kept, so 90,
// x, 30, 30 gives 30, 30, 90. With IsEnabledDefaultValue "1" the default is 90, both the
// document's first number and the largest; without that key, or without days, it is -1. Zero and
// negative days stay in the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyRetention,
    ::testing::Values(
        RetentionCase{
            R"({"AutomaticDelete":{"AvailibleSettings":{"Days":["90","x","30","30"]}}})", {30, 30, 90}, -1, true},
        RetentionCase{
            R"({"AutomaticDelete":{"IsEnabledDefaultValue":"1","AvailibleSettings":{"Days":["90","x","30","30"]}}})",
            {30, 30, 90},
            90,
            true},
        RetentionCase{R"({"AutomaticDelete":{"IsEnabledDefaultValue":"1"}})", {}, -1, true},
        RetentionCase{R"({"AutomaticDelete":{"UserCanChange":"0"}})", {}, -1, false},
        RetentionCase{R"({"AutomaticDelete":{"UserCanChange":"1","AvailibleSettings":{"Days":["0","-5"]}}})",
                      {-5, 0},
                      -1,
                      true}));

// A text that does not parse falls back to a default, but a value of the wrong JSON type throws: a
// text for an array, a number or boolean for a text, an array for an object.
TEST(PolicyDocument, WrongJsonTypesFailTheWholeDocument) {
    for (const char* json : {R"({"Blacklist":{"Files":{"File":"Thumbs.db"}}})", R"({"MaxUploadSpeed":8000})",
                             R"({"Blacklist":{"Hidden":true}})", R"({"Blacklist":[]})"}) {
        EXPECT_THROW(PolicyDTO::decode(QByteArray(json)), json::DecodeError) << json;
    }
}

TEST(PolicyDocument, MisspelledKeyIsMatchedLetterForLetterAndEncodingOmitsAbsentFields) {
    const PolicyDTO correctSpelling = PolicyDTO::decode(R"({"AutomaticDelete":{"AvailableSettings":{"Days":["5"]}}})");
    // AvailableSettings counts as an unknown key, so it is skipped without an error.
    EXPECT_FALSE(correctSpelling.AutomaticDelete->AvailibleSettings.has_value());

    const PolicyDTO p = PolicyDTO::decode(R"({"MaxUploadSpeed":"1","Blacklist":{"Hidden":null}})");
    // The null Hidden is read as absent, so Blacklist stays present but empty. Keys come out in
    // alphabetical order, not in the order of the input.
    EXPECT_EQ(json::toCompactBytes(p.toJson()), R"({"Blacklist":{},"MaxUploadSpeed":"1"})");
}

}  // namespace
}  // namespace quillborn
