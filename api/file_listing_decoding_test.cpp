// The on-demand file list decoder against the QJsonDocument reader it
// replaced: the same records from every valid listing, the same failure
// (kind, key path and text) from every invalid one.

#include "api/file_listing.h"
#include "api/testing/qjson_file_list_reader.h"
#include "api/testing/qt_printers.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>

namespace quillborn {
namespace file_listing_decoding_test {

using Outcome = std::variant<BackupFilelistResponse, json::DecodeError>;

// Turns a thrown failure into a value, so that both readers' results can be held side by side and
// compared. Only json::DecodeError is caught; an exception of another type escapes to GoogleTest
// and fails the case.
template <class Decode>
Outcome outcomeOf(Decode decode, const QByteArray& bytes) {
    try {
        return decode(bytes);
    } catch (const json::DecodeError& error) {
        return error;
    }
}

// Serves two purposes: it is the message of a failed assertion, and for decoded listings it is
// also the value compared, since the compact JSON of both results must match. The "error: " and
// "decoded: " prefixes keep the two outcomes from ever comparing equal.
std::string describe(const Outcome& outcome) {
    if (const auto* error = std::get_if<json::DecodeError>(&outcome)) {
        return "error: " + error->description().toStdString();
    }
    const auto& list = std::get<BackupFilelistResponse>(outcome);
    return "decoded: " + json::toCompactBytes(list.toJson()).toStdString();
}

// A complete folder entry holding just the required keys, so it decodes and lets a case fail on
// its own entry alone. Removing one of these keys would make each listing built on it fail at
// Dirs.[0] first.
const QByteArray kRoot = R"({"I":"r","P":"00000000-0000-0000-0000-000000000000","N":"Mac","A":0})";

// The root stays at index 0, so an entry passed in is reported as Dirs.[1]. The comma is added
// only when something follows: with an empty argument it would leave "[{...},]", which is not
// valid JSON.
QByteArray withDirs(const QByteArray& dirs) {
    return R"({"Dirs":[)" + kRoot + (dirs.isEmpty() ? "" : "," + dirs) + R"(],"Files":[]})";
}

// The root goes into Dirs here, so the first entry passed in is Files.[0]. Several entries must be
// joined with commas by the caller; an empty argument gives a valid empty array.
QByteArray withFiles(const QByteArray& files) {
    return R"({"Dirs":[)" + kRoot + R"(],"Files":[)" + files + "]}";
}

// Supplies a valid id and parent ahead of the given members, which need no surrounding commas but
// must not be empty, or a trailing comma remains. Cases about "I" or "D" themselves write the
// whole entry out instead.
QByteArray file(const QByteArray& fields) {
    return R"({"I":"f","D":"r",)" + fields + "}";
}

// One input with the verdict expected of it. The name becomes part of the generated test's name,
// so it must be unique within the suite and consist of letters, digits or underscores.
struct ListingCase {
    const char* name;
    QByteArray json;
    bool decodes;  // both readers agree on this
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ListingCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << c.name;
}

class FileListingDecoding : public ::testing::TestWithParam<ListingCase> {};

// Checks the expected verdict first and the agreement second. Comparing the readers alone would
// let a case pass when both accept, or both refuse, an input contrary to what the table says.
TEST_P(FileListingDecoding, AgreesWithTheQJsonReaderOnRecordsAndFailures) {
    const ListingCase& c = GetParam();
    const Outcome expected = outcomeOf(testing::readFileListWithQJson, c.json);
    const Outcome actual = outcomeOf([](const QByteArray& b) { return BackupFilelistResponse::decode(b); }, c.json);

    // Fatal on purpose: once the reference result contradicts the table, comparing the other
    // reader with it says nothing useful.
    ASSERT_EQ(std::holds_alternative<BackupFilelistResponse>(expected), c.decodes) << describe(expected);
    if (const auto* error = std::get_if<json::DecodeError>(&expected)) {
        // Null when the decoder accepted bytes that the reference refused; the assertion below
        // then ends the test before the pointer is dereferenced.
        const auto* got = std::get_if<json::DecodeError>(&actual);
        ASSERT_NE(got, nullptr) << describe(actual);
        EXPECT_EQ(got->description(), error->description());
        EXPECT_EQ(got->kind(), error->kind());
        EXPECT_EQ(got->codingPath(), error->codingPath());
    } else {
        // Here the reference decoded. If the decoder failed instead, its "error: " text differs
        // from the "decoded: " text, so the mismatch shows the failure.
        EXPECT_EQ(describe(actual), describe(expected));
    }
}

// Several cases pin down the order of work in the decoder. For "repeatedListTakesTheLater", the
// failure on 5 is dropped when the second "Dirs" resets the list. For
// "firstBrokenFieldInRecordOrder", "A" comes first in the bytes but "I" is reported, as fields are
// checked after the whole entry is read. On numbers, 1.5e2 is read as the double 150, equals its
// truncation and counts as an integer, while -9223372036854775809 rounds to exactly -2^63 and must
// be pushed below it to be refused.
INSTANTIATE_TEST_SUITE_P(
    StrictRules, FileListingDecoding,
    ::testing::Values(
        // The shape of the reply.
        ListingCase{"onlyRoot", withDirs(""), true}, ListingCase{"emptyArrays", R"({"Dirs":[],"Files":[]})", true},
        ListingCase{"filesBeforeDirs", R"({"Files":[{"I":"f","D":"r","S":1,"N":"a","A":0}],"Dirs":[)" + kRoot + "]}",
                    true},
        ListingCase{"whitespaceEverywhere", " {\n \"Dirs\" : [ ] ,\t\"Files\" :[ ]\r\n} \n", true},
        ListingCase{"emptyBody", "", false}, ListingCase{"notJson", "not json", false},
        ListingCase{"arrayAtTop", "[]", false}, ListingCase{"numberAtTop", "5", false},
        ListingCase{"stringAtTop", R"("Dirs")", false}, ListingCase{"cutShort", R"({"Dirs":[],"Files":[)", false},
        ListingCase{"garbageAfterTheObject", R"({"Dirs":[],"Files":[]} x)", false},
        ListingCase{"secondObjectAfterTheFirst", R"({"Dirs":[],"Files":[]} {"Dirs":[]})", false},
        ListingCase{"withoutFiles", R"({"Dirs":[]})", false}, ListingCase{"withoutEither", R"({})", false},
        ListingCase{"filesNull", R"({"Dirs":[],"Files":null})", false},
        ListingCase{"dirsAnObject", R"({"Dirs":{},"Files":[]})", false},
        ListingCase{"dirsAString", R"({"Dirs":"x","Files":[]})", false},
        ListingCase{"entryANumber", R"({"Dirs":[],"Files":[7]})", false},
        ListingCase{"entryAnArray", R"({"Dirs":[[1]],"Files":[]})", false},
        ListingCase{"repeatedListTakesTheLater", R"({"Dirs":[5],"Files":[],"Dirs":[]})", true},
        // Required, optional and null.
        ListingCase{"dirOptionalsNull",
                    withDirs(R"({"I":"d","P":"r","N":"n","MD5":null,"C":null,"L":null,"M":null,"A":0})"), true},
        ListingCase{"dirWithoutA", withDirs(R"({"I":"d","P":"r","N":"n"})"), false},
        ListingCase{"dirParentUnderD", withDirs(R"({"I":"d","D":"x","N":"n","A":0})"), false},
        ListingCase{"fileParentUnderP", withFiles(R"({"I":"f","P":"r","S":1,"N":"n","A":0})"), false},
        ListingCase{"fileIdNull", withFiles(R"({"I":null,"D":"r","S":1,"N":"n","A":0})"), false},
        ListingCase{"fileNameMissing", withFiles(file(R"("S":1,"A":0)")), false},
        ListingCase{"firstBrokenFieldInRecordOrder", withFiles(R"({"A":"x","D":"r","S":1,"N":"n","I":2})"), false},
        ListingCase{"firstBrokenEntryNamed",
                    withFiles(file(R"("S":1,"N":"a","A":0)") + "," + file(R"("S":"2","N":"b","A":0)") + ","
                              + file(R"("N":"c","A":0)")),
                    false},
        ListingCase{"dirsFailureBeforeFilesFailure", R"({"Files":[{}],"Dirs":[{}]})", false},
        ListingCase{"syntaxErrorAfterARecordFailure", R"({"Dirs":[{}],"Files":[tru]})", false},
        ListingCase{"optionalDateANumber", withFiles(file(R"("S":1,"N":"n","A":0,"M":5)")), false},
        ListingCase{"optionalMd5AnArray", withDirs(R"({"I":"d","P":"r","N":"n","A":0,"MD5":[]})"), false},
        // Types and exact integers.
        ListingCase{"idANumber", withFiles(R"({"I":7,"D":"r","S":1,"N":"n","A":0})"), false},
        ListingCase{"idAFractionalNumber", withFiles(R"({"I":1.5,"D":"r","S":1,"N":"n","A":0})"), false},
        ListingCase{"idAnExponentNumber", withFiles(R"({"I":1e3,"D":"r","S":1,"N":"n","A":0})"), false},
        ListingCase{"idTrue", withFiles(R"({"I":true,"D":"r","S":1,"N":"n","A":0})"), false},
        ListingCase{"idAnObject", withFiles(R"({"I":{"x":[1,{}]},"D":"r","S":1,"N":"n","A":0})"), false},
        ListingCase{"sizeAString", withFiles(file(R"("S":"1","N":"n","A":0)")), false},
        ListingCase{"sizeFractional", withFiles(file(R"("S":1.5,"N":"n","A":0)")), false},
        ListingCase{"sizeIntegralWithFraction", withFiles(file(R"("S":1.0,"N":"n","A":0)")), true},
        ListingCase{"sizeIntegralWithExponent", withFiles(file(R"("S":1.5e2,"N":"n","A":0)")), true},
        ListingCase{"sizeTwoTo53PlusOneExact", withFiles(file(R"("S":9007199254740993,"N":"n","A":0)")), true},
        ListingCase{"sizeLargest", withFiles(file(R"("S":9223372036854775807,"N":"n","A":-9223372036854775808)")),
                    true},
        ListingCase{"sizeJustAboveRange", withFiles(file(R"("S":9223372036854775808,"N":"n","A":0)")), false},
        ListingCase{"sizeJustBelowRange", withFiles(file(R"("S":-9223372036854775809,"N":"n","A":0)")), false},
        ListingCase{"sizeFarOutOfRange", withFiles(file(R"("S":123456789012345678901234567890,"N":"n","A":0)")), false},
        ListingCase{"sizeOverflowingADouble", withFiles(file(R"("S":1e400,"N":"n","A":0)")), false},
        ListingCase{"sizeNegativeZero", withFiles(file(R"("S":-0,"N":"n","A":0)")), true},
        ListingCase{"sizeLeadingZero", withFiles(file(R"("S":01,"N":"n","A":0)")), false},
        ListingCase{"attributesTrue", withFiles(file(R"("S":1,"N":"n","A":true)")), false},
        ListingCase{"attributesNull", withFiles(file(R"("S":1,"N":"n","A":null)")), false},
        // Unknown keys, repeated keys and escapes.
        ListingCase{
            "unknownKeysIgnored",
            R"({"X":1,"Dirs":[{"I":"r","P":"x","N":"n","A":0,"Z":[{"q":null}],"S":"no"}],"Files":[{"I":"f","D":"r","S":1,"N":"n","A":0,"Q":{},"P":5,"MD5":7}]})",
            true},
        ListingCase{"unknownValueBrokenLiteral", withFiles(file(R"("S":1,"N":"n","A":0,"X":tru)")), false},
        ListingCase{"unknownValueBrokenArray", withFiles(file(R"("S":1,"N":"n","A":0,"X":[1,])")), false},
        ListingCase{"unknownValueBrokenNumber", withFiles(file(R"("S":1,"N":"n","A":0,"X":-)")), false},
        ListingCase{"unknownRootValueBroken", R"({"X":[1,}],"Dirs":[],"Files":[]})", false},
        ListingCase{"keysAreCaseSensitive", withFiles(R"({"i":"f","D":"r","S":1,"N":"n","A":0})"), false},
        ListingCase{"repeatedKeyTakesTheLater", withFiles(file(R"("S":"x","N":1,"A":0,"S":2,"N":"b")")), true},
        ListingCase{"repeatedKeyLaterBroken", withFiles(file(R"("S":2,"N":"b","A":0,"N":null)")), false},
        ListingCase{"escapedKey", withFiles(R"({"\u0049":"f","D":"r","S":1,"N":"n","A":0})"), true},
        ListingCase{"escapedTexts",
                    withFiles(file(R"("S":1,"N":"a\"b\\c\/d\n\u00e9\ud83d\ude00","M":"2024\u002d05","A":0)")), true},
        ListingCase{"utf8Texts",
                    withFiles(file("\"S\":1,\"N\":\"r\xc3\xa4ksm\xc3\xb6rg\xc3\xa5s \xf0\x9f\x98\x80\",\"A\":0")),
                    true},
        ListingCase{"invalidUtf8", withFiles(file("\"S\":1,\"N\":\"\xff\",\"A\":0")), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes QJsonDocument took although JSON does not allow them; the decoder
// refuses the reply as corrupted data instead of guessing at the text.
TEST(FileListingDecodingRefusals, ControlCharactersLoneSurrogatesAndUnknownEscapesAreCorruptedData) {
    // The inputs hold a raw control byte, a high surrogate with no partner and the escape \q. In
    // "a\x01z" the z also ends the C++ hex escape; a following hex digit would be absorbed into
    // it.
    for (const QByteArray& bytes :
         {withFiles(file("\"S\":1,\"N\":\"a\x01z\",\"A\":0")), withFiles(file(R"("S":1,"N":"\ud800","A":0)")),
          withFiles(file(R"("S":1,"N":"\q","A":0)"))}) {
        // Reaching the line after decode() means the bytes were accepted. ADD_FAILURE records that
        // without leaving the loop, so the remaining inputs are still tried.
        try {
            FileListing::decode(bytes);
            ADD_FAILURE() << bytes.toStdString();
        } catch (const json::DecodeError& error) {
            EXPECT_EQ(error.kind(), json::DecodeErrorKind::corruptedData) << qPrintable(error.description());
            // Only the prefix is compared, because the text in the parentheses is simdjson's own
            // message for the error code.
            EXPECT_TRUE(error.debugDescription().startsWith("The given data was not valid JSON ("));
        }
    }
}

// Expected texts are spelled out here rather than taken from the other reader, so a wording change
// made in both readers at once is still noticed.
TEST(FileListingDecodingRefusals, FailureTextsStayTheOnesCallersSee) {
    // Each description reads as kind, path, then text. The missing "N" is reported at Dirs.[1]
    // because withDirs() puts the root at index 0. For "[]" the reader refuses the root as an
    // object, and the text then comes from json::parseObject.
    const struct {
        QByteArray json;
        const char* description;
    } cases[] = {
        {withFiles(file(R"("S":"1","N":"n","A":0)")),
         "typeMismatch at Files.[0].S: Expected a 64-bit integer but found a string instead."},
        {withFiles(file(R"("S":1.5,"N":"n","A":0)")),
         "typeMismatch at Files.[0].S: Parsed JSON number <1.5> does not fit in a 64-bit integer."},
        {withFiles(R"({"I":7,"D":"r","S":1,"N":"n","A":0})"),
         "typeMismatch at Files.[0].I: Expected a string but found 7."},
        {withDirs(R"({"I":"d","P":"r","A":0})"), "keyNotFound at Dirs.[1].N: No value associated with key \"N\"."},
        {R"({"Dirs":[],"Files":null})",
         "valueNotFound at Files: Expected a value for key \"Files\" but found null instead."},
        {"[]", "typeMismatch at <root>: Expected a JSON object but found an array instead."},
    };
    for (const auto& c : cases) {
        try {
            FileListing::decode(c.json);
            ADD_FAILURE() << c.json.toStdString();
        } catch (const json::DecodeError& error) {
            // With a std::string on one side this compares contents; two char pointers would be
            // compared by address.
            EXPECT_EQ(error.description().toStdString(), c.description);
        }
    }
}

// The first folder sets all eight keys and the second leaves out its optional ones, so present and
// absent texts both go through the conversions. The line breaks inside the raw string are plain
// JSON whitespace between entries.
TEST(FileListing, KeepsEveryFieldAndConvertsBothWays) {
    const QByteArray bytes =
        R"({"Dirs":[{"I":"r","P":"00000000-0000-0000-0000-000000000000","MD5":"abc","N":"Mac","C":"c","L":"l","M":"m","A":16},
        {"I":"d","P":"r","N":"Docs","A":1}],
        "Files":[{"I":"f1","D":"d","S":9007199254740993,"N":"a.txt","M":"2024-05-06T07:08:09.1234567Z","A":32}]})";
    const FileListing listing = FileListing::decode(bytes);
    // These two are fatal because the lines below index the second folder and the first file.
    ASSERT_EQ(listing.dirs().size(), 2u);
    ASSERT_EQ(listing.files().size(), 1u);
    const FileListing::File& f = listing.files()[0];
    EXPECT_EQ(listing.string(f.name), "a.txt");
    // This is 2^53 + 1, which a double cannot hold: a reader going through one would give
    // 9007199254740992.
    EXPECT_EQ(f.size, 9007199254740993LL);
    // The file has no "C" key, so its slot stays missing and the default ListingText must come
    // back as no value, not as an empty string.
    EXPECT_EQ(listing.optionalString(f.created), std::nullopt);
    // A parent id shares the bytes of the folder id it names.
    EXPECT_EQ(f.parentId.offset, listing.dirs()[1].id.offset);

    const BackupFilelistResponse response = listing.toResponse();
    EXPECT_EQ(response, testing::readFileListWithQJson(bytes));
    // The round trip is judged on responses rather than listings, so the rebuilt listing may place
    // its texts at other offsets.
    EXPECT_EQ(FileListing::of(response).toResponse(), response);
}

}  // namespace file_listing_decoding_test
}  // namespace quillborn
