/*
 * Checks the strict JSON readers and writers against literal documents, covering which values are
 * accepted and which kind of DecodeError the rest raise. A table of cases drives one parameterised
 * test: the row's text is parsed, a wrapper reads key "v", and the result or the error's kind and
 * path is compared. The wrappers all return a QJsonValue, so rows for different readers share one
 * comparison. Separate tests cover broken documents, the path of a failure inside a list, and a
 * write followed by a read.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

namespace quillborn::json {
namespace {

using Kind = DecodeErrorKind;

// Reads key "v" of the given object text with one of the strict readers.
struct ReadCase {
    const char* name;
    QByteArray json;
    std::function<QJsonValue(const QJsonObject&)> read;
    std::optional<QJsonValue> expected;  // absent: must fail
    // Looked at only when expected is empty. The default suits rows with a wrong type or an
    // integer out of range, so only missing, null and corrupted rows name a kind.
    Kind failure = Kind::typeMismatch;
};

std::function<QJsonValue(const QJsonObject&)> int64Field() {
    return [](const QJsonObject& o) { return QJsonValue(requireInt64(o, "v")); };
}
std::function<QJsonValue(const QJsonObject&)> int32Field() {
    // Widened to qint64 so that the result is built the same way as the qint64 expected values in
    // the table.
    return [](const QJsonObject& o) { return QJsonValue(static_cast<qint64>(requireInt32(o, "v"))); };
}
std::function<QJsonValue(const QJsonObject&)> boolField() {
    return [](const QJsonObject& o) { return QJsonValue(requireBool(o, "v")); };
}
std::function<QJsonValue(const QJsonObject&)> stringField() {
    return [](const QJsonObject& o) { return QJsonValue(requireString(o, "v")); };
}
std::function<QJsonValue(const QJsonObject&)> doubleField() {
    return [](const QJsonObject& o) { return QJsonValue(requireDouble(o, "v")); };
}
std::function<QJsonValue(const QJsonObject&)> base64Field() {
    // Latin-1 maps each decoded byte to one character, so "aGk=" compares as the text "hi".
    return [](const QJsonObject& o) { return QJsonValue(QString::fromLatin1(required(o, "v", readBase64))); };
}
// An empty optional becomes the text "absent", which can't be mistaken for an integer result. A
// row can thus tell "read as absent" from both a number and a thrown error.
std::function<QJsonValue(const QJsonObject&)> optionalInt64Field() {
    return [](const QJsonObject& o) {
        const auto v = optionalInt64(o, "v");
        return v ? QJsonValue(*v) : QJsonValue(QStringLiteral("absent"));
    };
}

class StrictReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StrictReading, AcceptsOnlyExactValues) {
    const ReadCase& c = GetParam();
    const QJsonObject object = parseObject(c.json);
    if (c.expected) {
        // A DecodeError thrown here is not caught in this test; GoogleTest reports the escaping
        // exception as a failure of the row.
        EXPECT_EQ(c.read(object), *c.expected) << c.name;
        return;
    }
    try {
        c.read(object);
        // Reached only when the read returned normally. Without it, a reader that wrongly accepts
        // the value would let the row pass with nothing checked.
        ADD_FAILURE() << c.name << ": decoded although it must fail";
    } catch (const DecodeError& error) {
        EXPECT_EQ(error.kind(), c.failure) << c.name << ": " << error.what();
        // The path must be exactly "v" for every kind: missing and null put the key in directly,
        // while a failing reader throws an empty path that gets the key prefixed.
        EXPECT_EQ(error.codingPath(), QStringList{"v"}) << c.name;
    }
}

// Integer rows sit on the edges: 9007199254740993 is 2^53+1, which a double would round to ...992,
// and 9223372036854775808 is 2^63, one above the qint64 maximum. 2.0 is integral and reads as 2,
// while 1.5 fails. -18446744073709551616 is -2^64, too low for qint64 but exact as a double, so
// only the double reader takes it. "aGk" lacks its padding, and "-" is outside the standard base64
// alphabet.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictReading,
    ::testing::Values(
        ReadCase{"int exact above 2^53", R"({"v":9007199254740993})", int64Field(),
                 QJsonValue(qint64(9007199254740993LL))},
        ReadCase{"int64 max", R"({"v":9223372036854775807})", int64Field(),
                 QJsonValue(std::numeric_limits<qint64>::max())},
        ReadCase{"int64 min", R"({"v":-9223372036854775808})", int64Field(),
                 QJsonValue(std::numeric_limits<qint64>::min())},
        ReadCase{"int beyond int64", R"({"v":9223372036854775808})", int64Field(), std::nullopt},
        ReadCase{"int below int64", R"({"v":-9223372036854775809})", int64Field(), std::nullopt},
        ReadCase{"huge number", R"({"v":1e300})", int64Field(), std::nullopt},
        ReadCase{"fraction as integer", R"({"v":1.5})", int64Field(), std::nullopt},
        ReadCase{"integral fraction form", R"({"v":2.0})", int64Field(), QJsonValue(qint64(2))},
        ReadCase{"string as integer", R"({"v":"1"})", int64Field(), std::nullopt},
        ReadCase{"bool as integer", R"({"v":true})", int64Field(), std::nullopt},
        ReadCase{"missing integer", R"({"w":1})", int64Field(), std::nullopt, Kind::keyNotFound},
        ReadCase{"null integer", R"({"v":null})", int64Field(), std::nullopt, Kind::valueNotFound},
        ReadCase{"int32 max", R"({"v":2147483647})", int32Field(), QJsonValue(qint64(2147483647))},
        ReadCase{"int32 overflow", R"({"v":2147483648})", int32Field(), std::nullopt},
        ReadCase{"bool true", R"({"v":true})", boolField(), QJsonValue(true)},
        ReadCase{"number as bool", R"({"v":1})", boolField(), std::nullopt},
        ReadCase{"string as bool", R"({"v":"true"})", boolField(), std::nullopt},
        ReadCase{"string", R"({"v":"a\/b"})", stringField(), QJsonValue(QStringLiteral("a/b"))},
        ReadCase{"number as string", R"({"v":5})", stringField(), std::nullopt},
        ReadCase{"array as string", R"({"v":[]})", stringField(), std::nullopt},
        ReadCase{"double", R"({"v":-0.25})", doubleField(), QJsonValue(-0.25)},
        ReadCase{"integer as double", R"({"v":3})", doubleField(), QJsonValue(3.0)},
        ReadCase{"string as double", R"({"v":"0.5"})", doubleField(), std::nullopt},
        ReadCase{"base64", R"({"v":"aGk="})", base64Field(), QJsonValue(QStringLiteral("hi"))},
        ReadCase{"base64 without padding", R"({"v":"aGk"})", base64Field(), std::nullopt, Kind::corruptedData},
        ReadCase{"base64 bad alphabet", R"({"v":"a-k="})", base64Field(), std::nullopt, Kind::corruptedData},
        ReadCase{"optional missing", R"({})", optionalInt64Field(), QJsonValue(QStringLiteral("absent"))},
        ReadCase{"optional null", R"({"v":null})", optionalInt64Field(), QJsonValue(QStringLiteral("absent"))},
        ReadCase{"optional present", R"({"v":7})", optionalInt64Field(), QJsonValue(qint64(7))},
        ReadCase{"optional wrong type", R"({"v":"7"})", optionalInt64Field(), std::nullopt},
        ReadCase{"far below int64", R"({"v":-18446744073709551617})", int64Field(), std::nullopt},
        ReadCase{"below int64 as double", R"({"v":-18446744073709551616})", doubleField(),
                 QJsonValue(-18446744073709551616.0)},
        ReadCase{"beyond int64 inside a string stays text", R"({"v":"-9223372036854775809"})", stringField(),
                 QJsonValue(QStringLiteral("-9223372036854775809"))}),
    [](const ::testing::TestParamInfo<ReadCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so "int
        // exact above 2^53" becomes "int_exact_above_2_53". Row names must still differ after this
        // replacement, because duplicate test names are rejected.
        std::string name = info.param.name;
        for (char& ch : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can hold.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(StrictDocuments, TellCorruptedFromWrongType) {
    // "{} x" has text after a complete object and so isn't JSON, whereas 42 and null are valid
    // documents of the wrong type. NaN is no JSON token, hence corrupted rather than mistyped.
    const struct {
        QByteArray bytes;
        Kind kind;
    } cases[] = {
        {"", Kind::corruptedData},     {"{", Kind::corruptedData},       {"{} x", Kind::corruptedData},
        {"[1,2]", Kind::typeMismatch}, {"\"text\"", Kind::typeMismatch}, {"42", Kind::typeMismatch},
        {"null", Kind::typeMismatch},  {"NaN", Kind::corruptedData},
    };
    for (const auto& c : cases) {
        try {
            parseObject(c.bytes);
            ADD_FAILURE() << c.bytes.constData() << " parsed";
        } catch (const DecodeError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.bytes.constData() << ": " << error.what();
            // The document itself failed before any key was read, so there is no path to report.
            EXPECT_TRUE(error.codingPath().isEmpty());
        }
    }
}

TEST(StrictDocuments, ListFailureNamesTheIndexInItsPath) {
    const QJsonObject object = parseObject(R"({"items":["a",2]})");
    try {
        // The path grows from the inside out: readString throws it empty, readList adds "[1]" for
        // the second element, and required puts "items" in front.
        required(object, "items", [](const QJsonValue& v) { return readList(v, readString); });
        FAIL() << "decoded";
    } catch (const DecodeError& error) {
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(error.codingPath(), (QStringList{"items", "[1]"}));
        EXPECT_EQ(error.description(),
                  QStringLiteral("typeMismatch at items.[1]: Expected a string but found 2 instead."));
    }
}

TEST(StrictWriting, RefusesNonFiniteDoublesAndKeepsLargeIntegersExact) {
    EXPECT_THROW(writeDouble(std::numeric_limits<double>::quiet_NaN()), EncodeError);
    EXPECT_THROW(writeDouble(std::numeric_limits<double>::infinity()), EncodeError);
    // A default-constructed QDateTime is invalid and so has no reference date to write.
    EXPECT_THROW(writeReferenceDate(QDateTime()), EncodeError);

    QJsonObject object;
    object.insert("big", writeInt64(9007199254740993LL));
    // The length is passed explicitly because the second byte is zero; without it the QByteArray
    // would end after the first byte.
    object.insert("data", writeBase64(QByteArray("\xff\x00\x10", 3)));
    const QByteArray bytes = toCompactBytes(object);
    EXPECT_FALSE(bytes.contains('\n'));
    // Looks at the written digits themselves, so a loss of precision in the writer shows up
    // separately from one in the reader.
    EXPECT_TRUE(bytes.contains("9007199254740993")) << bytes.constData();
    const QJsonObject back = parseObject(bytes);
    EXPECT_EQ(requireInt64(back, "big"), 9007199254740993LL);
    EXPECT_EQ(required(back, "data", readBase64), QByteArray("\xff\x00\x10", 3));
}

}  // namespace
}  // namespace quillborn::json
