/*
 * Pins down the shared text rules with small literal cases. The equivalence and order tests check
 * that comparison, hash and container functors agree on composed and decomposed spellings; the
 * others run tables through the splitting, white-space and trimming functions. Many cases sit at
 * the edge of a rule, where a plain comparison by code unit or code point would give another
 * answer.
 */
#include "core/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace quillborn::unicode {
namespace {

const QString eAcuteComposed = QString(QChar(0x00E9));
// Two UTF-16 units against one in the composed form, so the plain QString comparison sees
// different texts.
const QString eAcuteDecomposed = QStringLiteral("e") + QChar(0x0301);

TEST(UnicodeCanonicalEquivalence, ComposedAndDecomposedFormsAreEqual) {
    EXPECT_TRUE(canonicallyEqual(eAcuteComposed, eAcuteDecomposed));
    EXPECT_EQ(nfc(eAcuteDecomposed), eAcuteComposed);
    // The shared prefix checks that composition also works inside a longer text.
    EXPECT_EQ(canonicalCompare(QStringLiteral("caf") + eAcuteDecomposed, QStringLiteral("caf") + eAcuteComposed), 0);
    EXPECT_EQ(canonicalHash(eAcuteComposed), canonicalHash(eAcuteDecomposed));
    // Letter case matters; compatibility forms are not canonical equivalents.
    EXPECT_FALSE(canonicallyEqual(QStringLiteral("Foo"), QStringLiteral("foo")));
    // U+FB01 is the "fi" ligature. NFC keeps it; only the compatibility forms split it into two
    // letters.
    EXPECT_FALSE(canonicallyEqual(QString(QChar(0xFB01)), QStringLiteral("fi")));
}

TEST(UnicodeCanonicalEquivalence, UnorderedSetsFoldEquivalentTexts) {
    std::unordered_set<QString, CanonicalHash, CanonicalEqual> set;
    set.insert(eAcuteComposed);
    // Dropped as a duplicate only if both the hash and the equality functor treat the two
    // spellings alike.
    set.insert(eAcuteDecomposed);
    EXPECT_EQ(set.size(), 1u);
    // An ordered set has no equality test: keys are the same when neither is less than the other.
    std::set<QString, CanonicalLess> ordered{eAcuteComposed, eAcuteDecomposed};
    EXPECT_EQ(ordered.size(), 1u);
}

TEST(UnicodeCanonicalOrder, OrdersByScalarValuesNotCodeUnits) {
    // U+FF21 is one UTF-16 unit above the surrogates, U+1F600 a surrogate
    // pair: by code units the emoji would sort first, by scalar value last.
    const QString fullwidthA(QChar(0xFF21));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // Confirms the premise: plain comparison goes by units, and D83D is below FF21.
    EXPECT_LT(QString::compare(emoji, fullwidthA), 0);
    EXPECT_TRUE(canonicalLess(fullwidthA, emoji));
    EXPECT_FALSE(canonicalLess(emoji, fullwidthA));

    // "ab" checks that a prefix orders before the longer text, yet the longer text still before
    // "b".
    QStringList texts{QStringLiteral("b"), emoji, QStringLiteral("a"), fullwidthA, QStringLiteral("ab")};
    std::sort(texts.begin(), texts.end(), CanonicalLess{});
    EXPECT_EQ(texts, (QStringList{QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("b"), fullwidthA, emoji}));
}

// Without composition the first text would begin with "e" (U+0065) and order before "f" (U+0066).
TEST(UnicodeCanonicalOrder, ComparesComposedForms) {
    // Decomposed "e" + U+0301 composes to U+00E9, which orders after "f".
    EXPECT_TRUE(canonicalLess(QStringLiteral("f"), eAcuteDecomposed));
    EXPECT_TRUE(canonicalLess(QStringLiteral("a"), QStringLiteral("a") + eAcuteComposed));
}

struct GraphemeCase {
    const char* name;
    QString text;
    QStringList expected;
};

TEST(UnicodeGraphemes, SplitsIntoUserPerceivedCharacters) {
    const QString crlf = QStringLiteral("\r\n");
    // Three emoji joined by two U+200D: five scalars and eight UTF-16 units, but one character.
    const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // Two regional indicators, S and E, form one flag.
    const QString flag = QString::fromUcs4(U"\U0001F1F8\U0001F1EA");
    // The first four rows avoid the boundary finder: the empty text returns early and the ASCII
    // ones are split by hand. The rest go through the finder. The colon row shows that a mark
    // makes ":" a different character, so a search for a bare ":" among the pieces would not find
    // it.
    const GraphemeCase cases[] = {
        {"empty", QString(), {}},
        {"ascii", QStringLiteral("ab"), {QStringLiteral("a"), QStringLiteral("b")}},
        {"cr lf is one",
         QStringLiteral("a") + crlf + QStringLiteral("b"),
         {QStringLiteral("a"), crlf, QStringLiteral("b")}},
        {"lf cr is two", QStringLiteral("\n\r"), {QStringLiteral("\n"), QStringLiteral("\r")}},
        {"combining mark", eAcuteDecomposed + QStringLiteral("x"), {eAcuteDecomposed, QStringLiteral("x")}},
        {"base with combining colon", QStringLiteral(":") + QChar(0x0301), {QStringLiteral(":") + QChar(0x0301)}},
        {"zwj sequence", family + QStringLiteral("!"), {family, QStringLiteral("!")}},
        {"regional flag", flag, {flag}},
    };
    for (const GraphemeCase& c : cases) {
        EXPECT_EQ(graphemes(c.text), c.expected) << c.name;
        // Joining must give back the input, so no unit may be lost or doubled at a boundary.
        EXPECT_EQ(graphemes(c.text).join(QString()), c.text) << c.name;
    }
}

TEST(UnicodeWhiteSpace, TheTwoSetsDiffer) {
    struct Case {
        char32_t codePoint;
        bool horizontal;
        bool whiteSpace;
    };
    // In every row horizontal implies white space, as isWhiteSpace() falls back to the horizontal
    // set. U+200B lies just past the range that ends at U+200A; it, U+180E and U+FEFF are
    // invisible format characters in neither set.
    const Case cases[] = {
        {U' ', true, true},     {U'\t', true, true},    {U'\n', false, true},  {U'\r', false, true},
        {0x000B, false, true},  {0x000C, false, true},  {0x0085, false, true}, {0x00A0, true, true},
        {0x1680, true, true},   {0x2000, true, true},   {0x200A, true, true},  {0x2028, false, true},
        {0x2029, false, true},  {0x202F, true, true},   {0x205F, true, true},  {0x3000, true, true},
        {0x200B, false, false}, {0x180E, false, false}, {U'a', false, false},  {U'.', false, false},
        {0xFEFF, false, false},
    };
    for (const Case& c : cases) {
        // Prints the code point in hex on failure, since many of these characters cannot be seen.
        EXPECT_EQ(isHorizontalWhiteSpace(c.codePoint), c.horizontal) << std::hex << static_cast<unsigned>(c.codePoint);
        EXPECT_EQ(isWhiteSpace(c.codePoint), c.whiteSpace) << std::hex << static_cast<unsigned>(c.codePoint);
    }
}

TEST(UnicodeWhiteSpace, TrimmingRules) {
    struct Case {
        QString text;
        QString horizontalTrimmed;
        QString trailingTrimmed;
        bool endsWithDotOrSpace;
    };
    // The horizontal trim works on both ends but leaves line breaks: "\tname\n" keeps its "\n".
    // The trailing trim takes that off and leaves the leading tab. In "a." plus U+0301 the last
    // character is the dot with its mark, so nothing is removed. U+2028 goes only in the trailing
    // trim, and U+3000 at the front only in the horizontal one.
    const Case cases[] = {
        {QStringLiteral("  name  "), QStringLiteral("name"), QStringLiteral("  name"), true},
        {QStringLiteral("\tname\n"), QStringLiteral("name\n"), QStringLiteral("\tname"), true},
        {QStringLiteral("name. ."), QStringLiteral("name. ."), QStringLiteral("name"), true},
        {QStringLiteral("..."), QStringLiteral("..."), QString(), true},
        {QStringLiteral("a\r\n"), QStringLiteral("a\r\n"), QStringLiteral("a"), true},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb"), false},
        {QStringLiteral("a.") + QChar(0x0301), QStringLiteral("a.") + QChar(0x0301),
         QStringLiteral("a.") + QChar(0x0301), false},
        {QString(QChar(0x3000)) + QStringLiteral("x") + QChar(0x2028), QStringLiteral("x") + QChar(0x2028),
         QString(QChar(0x3000)) + QStringLiteral("x"), true},
        {QString(), QString(), QString(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimHorizontalWhiteSpace(c.text), c.horizontalTrimmed) << c.text.toStdString();
        EXPECT_EQ(trimTrailingDotsAndWhiteSpace(c.text), c.trailingTrimmed) << c.text.toStdString();
        EXPECT_EQ(endsWithDotOrWhiteSpace(c.text), c.endsWithDotOrSpace) << c.text.toStdString();
    }
}

TEST(UnicodeCodePoints, SurrogatePairsAreOneScalar) {
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600");
    // Three UTF-16 units give two scalars.
    EXPECT_EQ(codePoints(text), (QList<char32_t>{U'a', 0x1F600}));
    // The "x" after the pair checks that reading stops at the first scalar.
    EXPECT_EQ(firstCodePoint(QString::fromUcs4(U"\U0001F600x")), char32_t(0x1F600));
    // Zero is also what a text starting with U+0000 gives, so the result alone does not prove the
    // text empty.
    EXPECT_EQ(firstCodePoint(QString()), char32_t(0));
}

}  // namespace
}  // namespace quillborn::unicode
