/*
 * Decides which characters are illegal in a path component and replaces them with underscores. The
 * set exists twice, as a list and as a switch, and the two must agree. Tests for illegal text and
 * the substitution walk pure ASCII by code unit and split other text into graphemes; both routes
 * must treat a character alike. The numbering helpers at the end cut a leaf at its extension so
 * that a counter can go between the two parts.
 */
#include "core/unicode.h"
#include "persistence/path_translator.h"
#include "persistence/path_translator_numbering.h"

#include <algorithm>

namespace quillborn {

namespace {

// The pair CR LF is one character; everything else in ASCII is one character
// per code unit.
bool isAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Both halves of a complete pair answer true, a lone CR or LF false. This gives the ASCII loops
// the same view as grapheme splitting, which keeps CR LF together as one two-unit character.
bool isCrLfPart(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c == u'\r') {
        return i + 1 < text.size() && text.at(i + 1) == u'\n';
    }
    if (c == u'\n') {
        return i > 0 && text.at(i - 1) == u'\r';
    }
    return false;
}

}  // namespace

// Built once, on first use: 12 listed marks, 32 controls up to 0x1F and 33 code points from 0x7F
// to 0x9F make 77.
const QList<char32_t>& PathTranslator::illegalCodePoints() {
    static const QList<char32_t> set = [] {
        QList<char32_t> points{U'<', U'>', U':', U'"', U'/', U'\\', U'|', U'?', U'*', U'%', U'+', U'^'};
        for (char32_t c = 0x00; c <= 0x1F; ++c) {
            points.append(c);
        }
        for (char32_t c = 0x7F; c <= 0x9F; ++c) {
            points.append(c);
        }
        return points;
    }();
    return set;
}

bool PathTranslator::isIllegalCodePoint(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
        return true;
    }
    switch (c) {
    case U'<':
    case U'>':
    case U':':
    case U'"':
    case U'/':
    case U'\\':
    case U'|':
    case U'?':
    case U'*':
    case U'%':
    case U'+':
    case U'^':
        return true;
    default:
        return false;
    }
}

// The size test comes first, so empty text does not reach at(0), and a colon with a combining
// accent, being two units, is no member.
bool PathTranslator::isIllegalCharacter(const QString& character) {
    // Every member is a single UTF-16 unit.
    return character.size() == 1 && isIllegalCodePoint(character.at(0).unicode());
}

bool PathTranslator::containsIllegal(const QString& text) {
    if (isAscii(text)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (isIllegalCodePoint(text.at(i).unicode()) && !isCrLfPart(text, i)) {
                return true;
            }
        }
        return false;
    }
    const QStringList characters = unicode::graphemes(text);
    return std::any_of(characters.begin(), characters.end(), &isIllegalCharacter);
}

bool PathTranslator::containsRecentlyAddedIllegal(const QString& text) {
    // Every code point counts here, also inside combined characters; none of
    // these is a surrogate, so code units suffice.
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'^' || u <= 0x1F || (u >= 0x7F && u <= 0x9F);
    });
}

QString PathTranslator::substitute(const QString& component) {
    QString replaced;
    if (isAscii(component)) {
        replaced = component;
        for (qsizetype i = 0; i < replaced.size(); ++i) {
            if (isIllegalCodePoint(replaced.at(i).unicode()) && !isCrLfPart(component, i)) {
                replaced[i] = u'_';
            }
        }
    } else {
        replaced.reserve(component.size());
        for (const QString& character : unicode::graphemes(component)) {
            replaced += isIllegalCharacter(character) ? QStringLiteral("_") : character;
        }
    }
    // Trimming follows the replacement and can consume everything: "..." leaves nothing, and the
    // underscore then keeps the component from being empty.
    const QString trimmed = unicode::trimTrailingDotsAndWhiteSpace(unicode::trimHorizontalWhiteSpace(replaced));
    return trimmed.isEmpty() ? QStringLiteral("_") : trimmed;
}

namespace translator_numbering {

std::pair<QString, QString> splitExtension(const QString& leaf) {
    qsizetype dot = -1;
    if (isAscii(leaf)) {
        dot = leaf.lastIndexOf(u'.');
    } else {
        qsizetype offset = 0;
        for (const QString& character : unicode::graphemes(leaf)) {
            // A dot carrying a combining mark is a different character and starts no extension.
            if (character == QStringLiteral(".")) {
                dot = offset;
            }
            offset += character.size();
        }
    }
    // A leading dot does not split: .hidden is all stem. Otherwise the last dot goes with the
    // extension, so a.tar.gz gives a.tar and .gz.
    if (dot <= 0) {
        return {leaf, QString()};
    }
    return {leaf.left(dot), leaf.mid(dot)};
}

// Parent p, stem a, number 2 and extension .txt give "p/a (2).txt"; the extension must bring its
// own dot.
QString numbered(const QString& parent, const QString& stem, qint64 n, const QString& extension) {
    return parent + u'/' + stem + QStringLiteral(" (") + QString::number(n) + u')' + extension;
}

}  // namespace translator_numbering

}  // namespace quillborn
