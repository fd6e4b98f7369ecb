#pragma once

// The Unicode rules the whole system shares, in one place.
//
// Text equality, set and map membership and ordering follow canonical
// equivalence: two texts are equal when their composed (NFC) forms are equal,
// and texts order by the Unicode scalar values of their NFC forms (not by
// UTF-16 code units, which would put U+E000..U+FFFF after supplementary
// characters). A "character" is an extended grapheme cluster.
//
// Two white-space sets exist:
//   - horizontal white space: general category Zs plus the tab; used when
//     names are trimmed at both ends;
//   - White_Space: the Unicode White_Space property; a character (grapheme)
//     counts as white space when its FIRST code point has the property, so the
//     pair CR LF is white space.

#include <QString>
#include <QStringList>
#include <cstddef>

namespace quillborn::unicode {

// Canonical composition (NFC).
QString nfc(const QString& text);

// True when the two texts are canonically equivalent.
bool canonicallyEqual(const QString& a, const QString& b);

// Negative, zero or positive as `a` orders before, equal to or after `b` by
// the scalar values of their NFC forms.
int canonicalCompare(const QString& a, const QString& b);

// Strict weak ordering by canonicalCompare; usable with std::sort and std::map.
bool canonicalLess(const QString& a, const QString& b);

struct CanonicalLess {
    bool operator()(const QString& a, const QString& b) const { return canonicalLess(a, b); }
};

// Hash and equality for unordered containers keyed by canonical equivalence.
std::size_t canonicalHash(const QString& text);

struct CanonicalHash {
    std::size_t operator()(const QString& text) const { return canonicalHash(text); }
};

struct CanonicalEqual {
    bool operator()(const QString& a, const QString& b) const { return canonicallyEqual(a, b); }
};

// The text split into user-perceived characters (extended grapheme clusters),
// in order; joining them gives the text back.
QStringList graphemes(const QString& text);

// The Unicode scalar values of the text (lone surrogates are kept as their
// code unit values).
QList<char32_t> codePoints(const QString& text);

// The first scalar value of the text; 0 for the empty text.
char32_t firstCodePoint(const QString& text);

// General category Zs, or the tab.
bool isHorizontalWhiteSpace(char32_t codePoint);

// The Unicode White_Space property.
bool isWhiteSpace(char32_t codePoint);

// A character (grapheme) is white space when its first code point is.
bool isWhiteSpaceCharacter(const QString& character);

// Removes horizontal white-space code points from both ends.
QString trimHorizontalWhiteSpace(const QString& text);

// While the last character is "." or a white-space character, removes it.
QString trimTrailingDotsAndWhiteSpace(const QString& text);

// True when the last character of the text is "." or a white-space character;
// false for the empty text.
bool endsWithDotOrWhiteSpace(const QString& text);

}  // namespace quillborn::unicode
