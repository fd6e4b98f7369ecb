// Strict decoding of the web service's replies: what decodes, what fails the
// whole reply.

#include "api/backup_client.h"
#include "api/empty_response.h"
#include "api/file_list.h"
#include "api/files_api.h"
#include "api/testing/qt_printers.h"
#include "api/web_urls_api.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillborn {
namespace reply_decoding_test {

struct DecodeCase {
    // Becomes part of the test name, so it must be unique and hold only characters that gtest
    // accepts there.
    const char* name;
    // std::function lets one table hold decoders of different reply types. The decoded value is
    // dropped, as the test judges only whether the call throws.
    std::function<void(const QByteArray&)> decode;
    const char* json;
    bool decodes;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

const auto fileList = [](const QByteArray& b) { BackupFilelistResponse::decode(b); };
const auto clients = [](const QByteArray& b) { BackupClientsResponse::decode(b); };
const auto client = [](const QByteArray& b) { BackupClient::decode(b); };
const auto webUrls = [](const QByteArray& b) { WebUrlsResponse::decode(b); };
const auto empty = [](const QByteArray& b) { EmptyResponse::decode(b); };
const auto folder = [](const QByteArray& b) { CreateFolderResponse::decode(b); };

const char* kRoot = R"({"I":"r","P":"00000000-0000-0000-0000-000000000000","N":"Mac","A":0})";

class ReplyDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ReplyDecoding, DecodesOrFailsAsAWhole) {
    const DecodeCase& c = GetParam();
    if (c.decodes) {
        EXPECT_NO_THROW(c.decode(QByteArray(c.json)));
    } else {
        EXPECT_THROW(c.decode(QByteArray(c.json)), json::DecodeError);
    }
}

// A null Files fails like a missing one, while null in MD5, C, L or M counts as absent. The
// parent's id is under P in a folder and under D in a file, so swapping them leaves a required key
// missing. Texts and numbers are not converted into each other: S fails as "1", and also as 1.5.
// WebUrlsResponse has no required key, so an empty object decodes. EmptyResponse takes a single
// JSON value of any type, even 5, but not two values or plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyDecoding,
    ::testing::Values(
        DecodeCase{"listOnlyRoot", fileList,
                   R"({"Dirs":[{"I":"r","P":"00000000-0000-0000-0000-000000000000","N":"Mac","A":0}],"Files":[]})",
                   true},
        DecodeCase{"listEmptyArrays", fileList, R"({"Dirs":[],"Files":[]})", true},
        DecodeCase{"listWithoutFiles", fileList, R"({"Dirs":[]})", false},
        DecodeCase{"listFilesNull", fileList, R"({"Dirs":[],"Files":null})", false},
        DecodeCase{"listNotObject", fileList, R"([])", false}, DecodeCase{"listEmptyBody", fileList, "", false},
        DecodeCase{"dirParentUnderD", fileList, R"({"Dirs":[{"I":"r","D":"x","N":"n","A":0}],"Files":[]})", false},
        DecodeCase{"fileParentUnderP", fileList, R"({"Dirs":[],"Files":[{"I":"f","P":"r","S":1,"N":"n","A":0}]})",
                   false},
        DecodeCase{"dirOptionalsNull", fileList,
                   R"({"Dirs":[{"I":"r","P":"x","N":"n","MD5":null,"C":null,"L":null,"M":null,"A":0}],"Files":[]})",
                   true},
        DecodeCase{"dirWithoutA", fileList, R"({"Dirs":[{"I":"r","P":"x","N":"n"}],"Files":[]})", false},
        DecodeCase{"fileWithoutA", fileList, R"({"Dirs":[],"Files":[{"I":"f","D":"r","S":1,"N":"n"}]})", false},
        DecodeCase{"fileSizeAsString", fileList, R"({"Dirs":[],"Files":[{"I":"f","D":"r","S":"1","N":"n","A":0}]})",
                   false},
        DecodeCase{"fileIdAsNumber", fileList, R"({"Dirs":[],"Files":[{"I":7,"D":"r","S":1,"N":"n","A":0}]})", false},
        DecodeCase{"fileSizeFractional", fileList, R"({"Dirs":[],"Files":[{"I":"f","D":"r","S":1.5,"N":"n","A":0}]})",
                   false},
        DecodeCase{
            "unknownKeysIgnored", fileList,
            R"({"X":1,"Dirs":[{"I":"r","P":"x","N":"n","A":0,"Z":[]}],"Files":[{"I":"f","D":"r","S":1,"N":"n","A":0,"Q":{}}]})",
            true},
        DecodeCase{"clientsEmptyList", clients, R"({"clients":[]})", true},
        DecodeCase{"clientsEmptyObject", clients, R"({})", false},
        DecodeCase{"clientsEntryWithoutName", clients, R"({"clients":[{"id":"a","name":"A"},{"id":"b"}]})", false},
        DecodeCase{"clientsIdAsNumber", clients, R"({"clients":[{"id":1,"name":"A"}]})", false},
        DecodeCase{"clientEmptyBody", client, "", false},
        DecodeCase{"clientFolderNull", client, R"({"id":"a","name":"A","folderId":null,"x":1})", true},
        DecodeCase{"webUrlsEmptyObject", webUrls, R"({})", true},
        DecodeCase{"webUrlsNumber", webUrls, R"({"supportUrl":5})", false},
        DecodeCase{"webUrlsEmptyBody", webUrls, "", false},
        DecodeCase{"emptyResponseObject", empty, R"({"anything":[1,2]})", true},
        DecodeCase{"emptyResponseScalar", empty, "5", true}, DecodeCase{"emptyResponseNotJson", empty, "OK", false},
        DecodeCase{"emptyResponseTwoValues", empty, "1,2", false},
        DecodeCase{"folderWithoutId", folder, R"({"name":"x"})", false},
        DecodeCase{"folderFlagsText", folder, R"({"id":"i","name":"x","flags":"1"})", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyDecoding, FileListKeepsEveryFieldAndDateTextsByteForByte) {
    const QByteArray bytes =
        R"({"Dirs":[{"I":"r","P":"00000000-0000-0000-0000-000000000000","MD5":"abc","N":"Mac","C":"2024-01-01T00:00:00Z","A":16}],
        "Files":[{"I":"f1","D":"r","S":9007199254740993,"N":"a.txt","M":"2024-05-06T07:08:09.1234567Z","A":32}]})";
    const BackupFilelistResponse list = BackupFilelistResponse::decode(bytes);

    ASSERT_EQ(list.dirs.size(), 1);
    // The two nullopt values are the keys L and M, which the reply leaves out, and 16 is A.
    EXPECT_EQ(list.dirs[0], (BackupDir{"r", QString(kNilFolderId), "abc", "Mac", "2024-01-01T00:00:00Z", std::nullopt,
                                       std::nullopt, 16}));
    ASSERT_EQ(list.files.size(), 1);
    // 2^53 + 1, the first whole number a double cannot hold; read through a double it would become
    // 9007199254740992.
    EXPECT_EQ(list.files[0].size, 9007199254740993LL);
    // Kept as text: QDateTime stores milliseconds, so parsing would lose the last four of the
    // seven decimals.
    EXPECT_EQ(list.files[0].modified, QStringLiteral("2024-05-06T07:08:09.1234567Z"));
    EXPECT_FALSE(list.files[0].created.has_value());
    // Encoding and decoding again must give an equal list, so toJson has to write under the same
    // keys that decode reads.
    EXPECT_EQ(BackupFilelistResponse::decode(json::toCompactBytes(list.toJson())), list);
    (void)kRoot;
}

TEST(ReplyDecoding, AFailureNamesTheKeyPathOfTheBrokenValue) {
    try {
        BackupFilelistResponse::decode(
            R"({"Dirs":[],"Files":[{"I":"a","D":"r","S":1,"N":"n","A":0},{"I":"b","D":"r","S":"2","N":"n","A":0}]})");
        // Reached only if decoding returned normally; without it the test would then pass with
        // nothing checked.
        FAIL();
    } catch (const json::DecodeError& error) {
        // The broken S is in the second file, index 1 counted from 0. A list position is a path
        // element of its own, written "[1]".
        EXPECT_EQ(error.codingPath(), (QStringList{"Files", "[1]", "S"})) << qPrintable(error.description());
    }
}

TEST(RecordEncoding, AbsentOptionalsAreOmittedNeverNull) {
    EXPECT_EQ(json::toCompactBytes(BackupClient{"a", "A", std::nullopt}.toJson()), R"({"id":"a","name":"A"})");
    EXPECT_EQ(json::toCompactBytes(CreateBackupClientRequest{"a", "A"}.toJson()), R"({"id":"a","name":"A"})");
    WebUrlsResponse urls;
    // An optional holding a null QString still counts as present, so it is written as "" and
    // neither left out nor turned into null.
    urls.backupUrl = QString();
    EXPECT_EQ(json::toCompactBytes(urls.toJson()), R"({"backupUrl":""})");
}

TEST(ReplyDecoding, WebUrlsKeepEmptyTextsAndIgnoreKeysInOtherCase) {
    // AccountUrl differs from accountUrl in case and so is an unknown key. A null supportUrl reads
    // as absent, while the empty backupUrl stays a value.
    const WebUrlsResponse urls = WebUrlsResponse::decode(R"({"backupUrl":"","AccountUrl":"x","supportUrl":null})");
    // A null QString equals an empty one in Qt, but an absent optional equals neither, so this
    // also shows that the field is present.
    EXPECT_EQ(urls.backupUrl, QString());
    EXPECT_FALSE(urls.accountUrl.has_value());
    EXPECT_FALSE(urls.supportUrl.has_value());
}

}  // namespace reply_decoding_test
}  // namespace quillborn
