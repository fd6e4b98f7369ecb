/*
 * Pins the character rules of PathTranslator with tables of inputs and expected results. The first
 * test holds the list and the predicate to the same 77 members; the others run whole components
 * through the substitution and the two illegal-text tests. The tables mix ASCII and non-ASCII text
 * on purpose, because the two take different routes through the code.
 */
#include "persistence/path_translator.h"

#include <gtest/gtest.h>

#include <QSet>

namespace quillborn {
namespace {

const QString crlf = QStringLiteral("\r\n");

TEST(PathTranslatorIllegalSet, HasTheSeventySevenMembers) {
    const QList<char32_t>& points = PathTranslator::illegalCodePoints();
    EXPECT_EQ(points.size(), 77);
    // A set drops repeats, so an equal size proves that the list has no duplicates.
    EXPECT_EQ(QSet<char32_t>(points.begin(), points.end()).size(), 77);
    int members = 0;
    // Walks the whole Unicode range, so a code point added to the list but not to the switch, or
    // the other way round, fails here by its value.
    for (char32_t c = 0; c < 0x110000; ++c) {
        const bool member = PathTranslator::isIllegalCodePoint(c);
        members += member ? 1 : 0;
        EXPECT_EQ(member, points.contains(c)) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(members, 77);
    // Names the marks one by one and the edges of both control ranges, so the list and the switch
    // cannot drift together unnoticed.
    for (const char32_t c : {U'<', U'>', U':', U'"', U'/', U'\\', U'|', U'?', U'*', U'%', U'+', U'^', char32_t(0),
                             char32_t(0x1F), char32_t(0x7F), char32_t(0x80), char32_t(0x9F)}) {
        EXPECT_TRUE(PathTranslator::isIllegalCodePoint(c)) << std::hex << static_cast<unsigned>(c);
    }
    // 0xA0 is the first code point after the upper control range and must stay legal.
    for (const char32_t c : {U'_', U'-', U'.', U' ', U'&', U'#', char32_t(0xA0), char32_t(0xFF1A)}) {
        EXPECT_FALSE(PathTranslator::isIllegalCodePoint(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(PathTranslatorComponentRule, Substitute) {
    struct Case {
        QString component;
        QString expected;
    };
    // Trimming and replacing meet in these rows: " . " loses its spaces and its dot and ends as
    // the fallback underscore, while "::" gives two underscores because neighbours are not merged.
    // CR LF survives inside a component but is trimmed at its end.
    const Case cases[] = {
        {QStringLiteral("a<b>c"), QStringLiteral("a_b_c")},
        {QStringLiteral("  name  "), QStringLiteral("name")},
        {QStringLiteral("name. . "), QStringLiteral("name")},
        {QStringLiteral("..."), QStringLiteral("_")},
        {QString(), QStringLiteral("_")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
        {QStringLiteral("a\tb"), QStringLiteral("a_b")},
        {QStringLiteral("a\nb"), QStringLiteral("a_b")},
        {QStringLiteral("a") + crlf + QStringLiteral("b"), QStringLiteral("a") + crlf + QStringLiteral("b")},
        {QStringLiteral("ab") + crlf, QStringLiteral("ab")},
        // The tab becomes "_" before trimming, so it is not trimmed away.
        {QStringLiteral("\tab\t"), QStringLiteral("_ab_")},
        {QStringLiteral("a:b"), QStringLiteral("a_b")},
        {QStringLiteral("100%"), QStringLiteral("100_")},
        {QStringLiteral("a^b+c|d?e*f\"g\\h"), QStringLiteral("a_b_c_d_e_f_g_h")},
        // One character per underscore: a combined character is no member.
        {QStringLiteral(":") + QChar(0x0301), QStringLiteral(":") + QChar(0x0301)},
        {QStringLiteral("x") + QChar(0x0085) + QStringLiteral("y"), QStringLiteral("x_y")},
        {QStringLiteral("caf\u00e9:"), QStringLiteral("caf\u00e9_")},
        {QString(QChar(0x3000)) + QStringLiteral("name") + QChar(0x2003), QStringLiteral("name")},
        {QStringLiteral("name") + QChar(0x2028), QStringLiteral("name")},
        {QStringLiteral("a.") + QChar(0x0301), QStringLiteral("a.") + QChar(0x0301)},
        {QStringLiteral(" . "), QStringLiteral("_")},
        {QStringLiteral("::"), QStringLiteral("__")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathTranslator::substitute(c.component), c.expected) << c.component.toStdString();
    }
}

// The two predicates differ by design: the first judges whole characters, the second each code
// unit.
TEST(PathTranslatorComponentRule, IllegalTests) {
    struct Case {
        QString text;
        bool illegal;
        bool recentlyAdded;
    };
    // CR LF and an accented caret show the difference, as they are legal for the first predicate
    // and still counted by the second. The percent sign is the reverse: illegal, but not among the
    // members the second one looks for.
    const Case cases[] = {
        {QStringLiteral("100%"), true, false},
        {QStringLiteral("a^b"), true, true},
        {QStringLiteral("a") + crlf + QStringLiteral("b"), false, true},
        {QStringLiteral("a\rb"), true, true},
        {QStringLiteral("a\n"), true, true},
        {QStringLiteral("^") + QChar(0x0301), false, true},
        {QStringLiteral(":") + QChar(0x0301), false, false},
        {QStringLiteral("caf\u00e9") + QChar(0x0080), true, true},
        {QStringLiteral("plain name.txt"), false, false},
        {QStringLiteral("\u00e9t\u00e9/"), true, false},
        {QString(), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathTranslator::containsIllegal(c.text), c.illegal) << c.text.toStdString();
        EXPECT_EQ(PathTranslator::containsRecentlyAddedIllegal(c.text), c.recentlyAdded) << c.text.toStdString();
    }
}

}  // namespace
}  // namespace quillborn
