/*
 * Checks the sidecar's byte format and the rules by which a file is refused or loses single
 * entries. A golden file fixes what the writer produces, and hand-written JSON reaches the reader
 * with forms the writer does not emit. The refusal tests cover faults that reject the whole
 * document, while the warning tests cover faults that drop one entry and keep the rest. The rules
 * for a single entry are also checked directly, without any JSON around them.
 */
#include "persistence/translations_sidecar.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <variant>

namespace quillborn {
namespace translations_sidecar_file_test {

using Entry = TranslationsSidecar::Entry;
using Error = TranslationsSidecar::ValidationError;

// Has to equal the client id that document() writes by default; otherwise the reader would refuse
// those documents for a client mismatch before looking at their entries.
const QString kClient = QStringLiteral("ABC-123");

// Needs QUILLBORN_MODULE_SOURCE_DIR in the environment. If it is unset the path starts at
// /testdata.
QByteArray goldenBytes() {
    QFile file(qEnvironmentVariable("QUILLBORN_MODULE_SOURCE_DIR")
               + QStringLiteral("/testdata/translations_sidecar_golden.json"));
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    // After a failed open, readAll gives an empty array and the caller's own checks fail as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The second entry puts a quote, a backslash, U+0001, a tab and a non-ASCII letter through the
// writer's escaping, and the 789 ms exercise the whole-seconds form of updatedAt.
TranslationsSidecar goldenSidecar() {
    return TranslationsSidecar(1, kClient, QDateTime(QDate(2025, 3, 1), QTime(9, 30, 5, 789), Qt::UTC),
                               {{QStringLiteral("Documents/Plans/X"), QStringLiteral("Documents (2)/Plans/Y")},
                                {QStringLiteral("Docs/a\"b\\c\u0001\t\u00C5"), QStringLiteral("Docs/a_b_c__\u00C5")}});
}

// A valid document with the given entries, written by hand.
QByteArray document(const QByteArray& entries, const QByteArray& version = "1",
                    const QByteArray& client = "\"ABC-123\"") {
    // The arguments are pasted in as raw JSON, neither quoted nor escaped. That lets a case pass
    // 1.5 or "1" as the version, but client has to bring its own quotes and several entries their
    // own commas. Empty entries give an empty array.
    return "{\"version\":" + version + ",\"clientId\":" + client
           + ",\"updatedAt\":\"2025-03-01T09:30:05Z\",\"translations\":[" + entries + "]}";
}

// Compares raw bytes, so even a change that any JSON reader would accept, such as an added space,
// fails here.
TEST(TranslationsSidecarFile, WritesTheGoldenBytes) {
    EXPECT_EQ(goldenSidecar().serialized(), goldenBytes());
}

TEST(TranslationsSidecarFile, GoldenFileReadsBackWithSecondsPrecision) {
    const auto result = TranslationsSidecar::parseAndValidate(
        goldenBytes(), kClient, TranslationsSidecar::defaultMaxBytes, TranslationsSidecar::defaultMaxEntries);
    ASSERT_TRUE(std::holds_alternative<TranslationsSidecar::Validated>(result));
    const auto& validated = std::get<TranslationsSidecar::Validated>(result);
    // List equality also covers order: the entries come back in the order in which they were
    // written.
    EXPECT_EQ(validated.entries, goldenSidecar().translations());
    // The o with a quote, a backslash, U+0001 and a tab passes without a warning, so none of these
    // characters makes an entry unsafe.
    EXPECT_TRUE(validated.warnings.isEmpty());
}

TEST(TranslationsSidecarFile, WriterRefusesUnpairedSurrogates) {
    // U+D800 is the first half of a surrogate pair with no second half. The time has no influence
    // on the outcome.
    const TranslationsSidecar sidecar(1, kClient, QDateTime::currentDateTimeUtc(),
                                      {{QString(QChar(0xD800)), QStringLiteral("t")}});
    EXPECT_THROW(sidecar.serialized(), TranslationsSidecar::WriteError);
}

// The caps are part of each case, so one document can be refused for its size in one case and for
// its content in another.
struct RefusalCase {
    const char* name;
    QByteArray bytes;
    std::int64_t maxBytes;
    std::int64_t maxEntries;
    QString description;
};

// The checks run in the order size, decoding, version, client, entry count, and the first failure
// is the one reported. Some cases break two rules to prove it: version 0 with client OTHER reports
// the version, and client OTHER with one entry over a cap of 0 reports the client.
TEST(TranslationsSidecarValidation, RefusalsInOrder) {
    const QByteArray oneEntry = document("{\"o\":\"a\",\"t\":\"b\"}");
    const QByteArray twoEntries = document("{\"o\":\"a\",\"t\":\"b\"},{\"o\":\"c\",\"t\":\"d\"}");
    // Measured, not written out, so that size - 1 stays exactly one byte short if document()
    // changes. At present it is 104, which makes the first message "sidecar too large (104 > 103
    // bytes)".
    const std::int64_t size = oneEntry.size();
    const RefusalCase cases[] = {
        {"one byte over the cap", oneEntry, size - 1, 10,
         QStringLiteral("sidecar too large (%1 > %2 bytes)").arg(size).arg(size - 1)},
        {"size checked before decoding", QByteArray("not json at all"), 3, 10,
         QStringLiteral("sidecar too large (15 > 3 bytes)")},
        {"not JSON", QByteArray("{"), 100, 10, QStringLiteral("sidecar not decodable as JSON")},
        {"array document", QByteArray("[]"), 100, 10, QStringLiteral("sidecar not decodable as JSON")},
        {"updatedAt not a date",
         QByteArray("{\"version\":1,\"clientId\":\"ABC-123\",\"updatedAt\":\"yesterday\",\"translations\":[]}"), 1000,
         10, QStringLiteral("sidecar not decodable as JSON")},
        {"updatedAt without zone",
         QByteArray(
             "{\"version\":1,\"clientId\":\"ABC-123\",\"updatedAt\":\"2025-03-01T09:30:05\",\"translations\":[]}"),
         1000, 10, QStringLiteral("sidecar not decodable as JSON")},
        {"translations missing",
         QByteArray("{\"version\":1,\"clientId\":\"ABC-123\",\"updatedAt\":\"2025-03-01T09:30:05Z\"}"), 1000, 10,
         QStringLiteral("sidecar not decodable as JSON")},
        {"entry lacks t", document("{\"o\":\"a\"}"), 1000, 10, QStringLiteral("sidecar not decodable as JSON")},
        {"entry t not a string", document("{\"o\":\"a\",\"t\":3}"), 1000, 10,
         QStringLiteral("sidecar not decodable as JSON")},
        {"version not an integer", document("", "1.5"), 1000, 10, QStringLiteral("sidecar not decodable as JSON")},
        {"version text", document("", "\"1\""), 1000, 10, QStringLiteral("sidecar not decodable as JSON")},
        {"version 2", document("", "2"), 1000, 10, QStringLiteral("unsupported sidecar version 2")},
        {"version checked before client", document("", "0", "\"OTHER\""), 1000, 10,
         QStringLiteral("unsupported sidecar version 0")},
        {"another client", document("", "1", "\"OTHER\""), 1000, 10,
         QStringLiteral("sidecar clientId mismatch (expected ABC-123, found OTHER)")},
        {"client checked before count", document("{\"o\":\"a\",\"t\":\"b\"}", "1", "\"OTHER\""), 1000, 0,
         QStringLiteral("sidecar clientId mismatch (expected ABC-123, found OTHER)")},
        {"one entry over the cap", twoEntries, 1000, 1, QStringLiteral("sidecar entry count 2 exceeds cap 1")},
    };
    for (const RefusalCase& c : cases) {
        const auto result = TranslationsSidecar::parseAndValidate(c.bytes, kClient, c.maxBytes, c.maxEntries);
        // ASSERT, because std::get on the other alternative would throw. It ends the whole test,
        // so later cases do not run after such a failure.
        ASSERT_TRUE(std::holds_alternative<Error>(result)) << c.name;
        EXPECT_EQ(std::get<Error>(result).description(), c.description) << c.name;
    }

    // Besides the text, the error as a value has to compare equal to one made by the factory with
    // the same two sizes, actual size first and cap second.
    const auto tooLarge = TranslationsSidecar::parseAndValidate(oneEntry, kClient, size - 1, 10);
    EXPECT_EQ(std::get<Error>(tooLarge), Error::tooLarge(size, size - 1));
}

TEST(TranslationsSidecarValidation, CapsAreInclusive) {
    const QByteArray twoEntries = document("{\"o\":\"a\",\"t\":\"b\"},{\"o\":\"c\",\"t\":\"d\"}");
    // Both caps are met exactly, 122 bytes and 2 entries; one less of either would be a refusal.
    const auto result = TranslationsSidecar::parseAndValidate(twoEntries, kClient, twoEntries.size(), 2);
    ASSERT_TRUE(std::holds_alternative<TranslationsSidecar::Validated>(result));
    EXPECT_EQ(std::get<TranslationsSidecar::Validated>(result).entries.size(), 2);
}

TEST(TranslationsSidecarValidation, ReaderAcceptsOtherEscapesFractionsOffsetsAndUnknownKeys) {
    const QByteArray bytes =
        "{\"extra\":{\"x\":[1,2]},\"version\":1,\"clientId\":\"ABC-123\","
        "\"updatedAt\":\"2025-03-01T10:30:05.5+01:00\","
        "\"translations\":[{\"o\":\"a/b\\u00e9\",\"t\":\"a\\/b\",\"n\":null}]}";
    const auto result = TranslationsSidecar::parseAndValidate(bytes, kClient, 1000, 10);
    ASSERT_TRUE(std::holds_alternative<TranslationsSidecar::Validated>(result));
    EXPECT_EQ(std::get<TranslationsSidecar::Validated>(result).entries,
              (QList<Entry>{{QStringLiteral("a/b\u00e9"), QStringLiteral("a/b")}}));
}

// entries holds only the inside of the translations array; document() adds the rest, with a valid
// version and client.
struct WarningCase {
    const char* name;
    QByteArray entries;
    QList<Entry> kept;
    QStringList warnings;
};

// The safety rules come first, so an unsafe entry leaves no trace: after a -> "" is dropped, a ->
// b is kept. A safe entry marks its o even if its t is a duplicate: after a -> x, b -> x is
// dropped for its t, and b -> y is then dropped for its o although y is new.
TEST(TranslationsSidecarValidation, UnsafeAndDuplicateEntriesBecomeWarnings) {
    // The composed spelling, which comes first in its case and is therefore the one kept; the
    // later e plus U+0301 counts as the same original.
    const QString e1 = QStringLiteral("caf\u00e9");
    const WarningCase cases[] = {
        {"duplicates keep the first",
         "{\"o\":\"a\",\"t\":\"x\"},{\"o\":\"b\",\"t\":\"x\"},{\"o\":\"b\",\"t\":\"y\"}",
         {{QStringLiteral("a"), QStringLiteral("x")}},
         {QStringLiteral("dropped duplicate translated path (keep-first)"),
          QStringLiteral("dropped duplicate original path (keep-first)")}},
        {"canonically equivalent originals are duplicates",
         "{\"o\":\"caf\\u00e9\",\"t\":\"x\"},{\"o\":\"cafe\\u0301\",\"t\":\"y\"}",
         {{e1, QStringLiteral("x")}},
         {QStringLiteral("dropped duplicate original path (keep-first)")}},
        {"absolute o", "{\"o\":\"/a\",\"t\":\"a\"}", {}, {QStringLiteral("dropped entry (absolute o)")}},
        {"trailing dot in a middle t component",
         "{\"o\":\"Docs/a/b\",\"t\":\"Docs/a./b\"}",
         {},
         {QStringLiteral("dropped entry (trailing dot/space component in t)")}},
        {"t ends in a solidus",
         "{\"o\":\"a\",\"t\":\"a/\"}",
         {},
         {QStringLiteral("dropped entry (empty component in t)")}},
        {"dot-dot in o", "{\"o\":\"a/../b\",\"t\":\"a\"}", {}, {QStringLiteral("dropped entry (dot component in o)")}},
        {"reserved name in t",
         "{\"o\":\"Docs/x\",\"t\":\"Docs/.quillborn-translations.OTHER.json\"}",
         {},
         {QStringLiteral("dropped entry (reserved sidecar filename in t)")}},
        {"trailing space in o is fine",
         "{\"o\":\"Docs /a\",\"t\":\"Docs/a\"}",
         {{QStringLiteral("Docs /a"), QStringLiteral("Docs/a")}},
         {}},
        {"unsafe entry does not mark its o as seen",
         "{\"o\":\"a\",\"t\":\"\"},{\"o\":\"a\",\"t\":\"b\"}",
         {{QStringLiteral("a"), QStringLiteral("b")}},
         {QStringLiteral("dropped entry (empty t)")}},
        {"duplicate t still marks its o",
         "{\"o\":\"a\",\"t\":\"x\"},{\"o\":\"b\",\"t\":\"x\"},{\"o\":\"b\",\"t\":\"z\"}",
         {{QStringLiteral("a"), QStringLiteral("x")}},
         {QStringLiteral("dropped duplicate translated path (keep-first)"),
          QStringLiteral("dropped duplicate original path (keep-first)")}},
    };
    for (const WarningCase& c : cases) {
        const auto result = TranslationsSidecar::parseAndValidate(document(c.entries), kClient, 100000, 100);
        ASSERT_TRUE(std::holds_alternative<TranslationsSidecar::Validated>(result)) << c.name;
        const auto& validated = std::get<TranslationsSidecar::Validated>(result);
        EXPECT_EQ(validated.entries, c.kept) << c.name;
        // Warnings come in the order of the entries that caused them, and they name the rule but
        // not the path.
        EXPECT_EQ(validated.warnings, c.warnings) << c.name;
    }
}

// All rules for o come before those for t, so "a" plus NUL with t = "/t" reports the NUL in o.
// Within one side an earlier rule hides a later one: "/a" is reported as absolute, not as having
// an empty first component.
TEST(TranslationsSidecarValidation, UnsafeReasonRulesInOrder) {
    struct Case {
        QString o;
        QString t;
        // Empty means that the entry may be used.
        std::optional<QString> reason;
    };
    // A string of length one that holds U+0000. QString stores its length, so the NUL survives
    // being appended.
    const QString nul(QChar(0x0000));
    // The trailing rule looks at each component of t, not just the last, as "t /x" shows, and it
    // covers more than the ASCII space: U+3000 and a line break count too. The reserved name is
    // refused only as the last component.
    const Case cases[] = {
        {QString(), QString(), QStringLiteral("empty o")},
        {QStringLiteral("/a"), QString(), QStringLiteral("absolute o")},
        {QStringLiteral("a") + nul, QStringLiteral("/t"), QStringLiteral("NUL in o")},
        {QStringLiteral("a//b"), QString(), QStringLiteral("empty component in o")},
        {QStringLiteral("a/."), QString(), QStringLiteral("dot component in o")},
        {QStringLiteral("a./b "), QString(), QStringLiteral("empty t")},  // rules 6-7 never look at o
        {QStringLiteral("a"), QStringLiteral("/t"), QStringLiteral("absolute t")},
        {QStringLiteral("a"), QStringLiteral("t") + nul, QStringLiteral("NUL in t")},
        {QStringLiteral("a"), QStringLiteral("t/"), QStringLiteral("empty component in t")},
        {QStringLiteral("a"), QStringLiteral("../t"), QStringLiteral("dot component in t")},
        {QStringLiteral("a"), QStringLiteral("t /x"), QStringLiteral("trailing dot/space component in t")},
        {QStringLiteral("a"), QStringLiteral("t\u3000"), QStringLiteral("trailing dot/space component in t")},
        {QStringLiteral("a"), QStringLiteral("t\r\n"), QStringLiteral("trailing dot/space component in t")},
        {QStringLiteral("a"), QStringLiteral(".quillborn-translations.x/y"), std::nullopt},  // only the last component
        {QStringLiteral("a"), QStringLiteral("d/.quillborn-translations.x.json"),
         QStringLiteral("reserved sidecar filename in t")},
        {QStringLiteral("a"), QStringLiteral(".hidden/x y"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranslationsSidecar::unsafeReason(c.o, c.t), c.reason)
            << c.o.toStdString() << " | " << c.t.toStdString();
    }
}

// Needs no golden file, so it still tells whether writer and reader agree when the environment
// variable is unset. The caps of 1048576 bytes and 10 entries are far above what the two entries
// need.
TEST(TranslationsSidecarFile, RoundTripThroughWriterAndReader) {
    const TranslationsSidecar original = goldenSidecar();
    const auto result = TranslationsSidecar::parseAndValidate(original.serialized(), kClient, 1 << 20, 10);
    ASSERT_TRUE(std::holds_alternative<TranslationsSidecar::Validated>(result));
    EXPECT_EQ(std::get<TranslationsSidecar::Validated>(result).entries, original.translations());
}

}  // namespace translations_sidecar_file_test
}  // namespace quillborn
