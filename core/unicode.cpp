/*
 * Compares texts through their NFC forms and splits them into characters with QTextBoundaryFinder,
 * taking shortcuts for ASCII. Equality, ordering and hashing all rest on nfc(), which keeps them
 * in agreement for use in containers. Trimming works at two levels: the horizontal trim goes by
 * code points, the trailing trim by whole graphemes, so a dot that carries a combining mark is not
 * taken for a dot.
 */
#include "core/unicode.h"

#include <QHashFunctions>
#include <QTextBoundaryFinder>

namespace quillborn::unicode {

namespace {

// Fast path: pure ASCII text is already in NFC, and most paths are ASCII.
bool isAscii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// Steps back one boundary from the end instead of splitting the whole text.
QString lastGrapheme(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype end = text.size();
    const qsizetype start = finder.toPreviousBoundary();
    // The finder reports -1 when it has no earlier boundary; the whole text is then the last
    // character.
    return text.mid(start < 0 ? 0 : start, end - (start < 0 ? 0 : start));
}

}  // namespace

QString nfc(const QString& text) {
    if (isAscii(text)) {
        return text;
    }
    return text.normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(const QString& a, const QString& b) {
    if (a == b) {
        return true;
    }
    // Both texts must be ASCII for this shortcut. With only one, they can still be equal: U+212A
    // (Kelvin sign) has the NFC form "K".
    if (isAscii(a) && isAscii(b)) {
        return false;
    }
    return nfc(a) == nfc(b);
}

int canonicalCompare(const QString& a, const QString& b) {
    const QString na = nfc(a);
    const QString nb = nfc(b);
    // Walk by scalar value; UTF-16 code unit order differs from scalar order
    // only where a surrogate meets a unit at or above U+E000.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < na.size() && j < nb.size()) {
        char32_t ca = na.at(i).unicode();
        char32_t cb = nb.at(j).unicode();
        // Joins a surrogate pair into one scalar: D83D DE00 becomes 1F600, which orders after FF21
        // although the unit D83D is below it. The extra step skips the low half; a lone surrogate
        // is compared by its unit value.
        if (QChar::isHighSurrogate(ca) && i + 1 < na.size() && na.at(i + 1).isLowSurrogate()) {
            ca = QChar::surrogateToUcs4(na.at(i), na.at(i + 1));
            ++i;
        }
        if (QChar::isHighSurrogate(cb) && j + 1 < nb.size() && nb.at(j + 1).isLowSurrogate()) {
            cb = QChar::surrogateToUcs4(nb.at(j), nb.at(j + 1));
            ++j;
        }
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // One form is a prefix of the other here, and the longer orders after: "ab" comes after "a".
    if (i < na.size()) {
        return 1;
    }
    if (j < nb.size()) {
        return -1;
    }
    return 0;
}

bool canonicalLess(const QString& a, const QString& b) {
    return canonicalCompare(a, b) < 0;
}

std::size_t canonicalHash(const QString& text) {
    // Hashes the composed form, because texts that canonicallyEqual() accepts must share a hash.
    return qHash(nfc(text));
}

QStringList graphemes(const QString& text) {
    QStringList result;
    if (text.isEmpty()) {
        return result;
    }
    if (isAscii(text)) {
        // In ASCII only CR LF joins two code points into one character.
        result.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
                result.append(text.mid(i, 2));
                ++i;
            } else {
                result.append(QString(text.at(i)));
            }
        }
        return result;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at position 0 and returns each following boundary, the end of the text
    // included, then -1.
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        if (next > start) {
            result.append(text.mid(start, next - start));
        }
        start = next;
    }
    return result;
}

QList<char32_t> codePoints(const QString& text) {
    QList<char32_t> result;
    // An upper bound: each surrogate pair makes the result one shorter than the unit count.
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result.append(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            result.append(c.unicode());
        }
    }
    return result;
}

char32_t firstCodePoint(const QString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    const QChar c = text.at(0);
    if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(c, text.at(1));
    }
    return c.unicode();
}

bool isHorizontalWhiteSpace(char32_t cp) {
    // General category Zs, spelled out so the set cannot drift with Qt's tables.
    switch (cp) {
    case 0x0009:
    case 0x0020:
    case 0x00A0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // The range ends at U+200A because U+200B, the zero width space, is not in category Zs.
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

bool isWhiteSpace(char32_t cp) {
    // Tab, line feed, vertical tab, form feed and carriage return; of these only the tab is also
    // horizontal.
    if (cp >= 0x0009 && cp <= 0x000D) {
        return true;
    }
    switch (cp) {
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return isHorizontalWhiteSpace(cp);
    }
}

bool isWhiteSpaceCharacter(const QString& character) {
    // Later code points are ignored, so a space followed by a combining mark counts as white
    // space.
    return !character.isEmpty() && isWhiteSpace(firstCodePoint(character));
}

QString trimHorizontalWhiteSpace(const QString& text) {
    const QList<char32_t> cps = codePoints(text);
    qsizetype first = 0;
    qsizetype last = cps.size();
    // Goes by code point, so a leading space is removed even when a combining mark follows it,
    // leaving the mark in front.
    while (first < last && isHorizontalWhiteSpace(cps.at(first))) {
        ++first;
    }
    // For text that is all white space the first loop has already met `last`, and the result is
    // empty.
    while (last > first && isHorizontalWhiteSpace(cps.at(last - 1))) {
        --last;
    }
    if (first == 0 && last == cps.size()) {
        return text;
    }
    return QString::fromUcs4(cps.constData() + first, last - first);
}

bool endsWithDotOrWhiteSpace(const QString& text) {
    const QString last = lastGrapheme(text);
    if (last.isEmpty()) {
        return false;
    }
    return last == QStringLiteral(".") || isWhiteSpaceCharacter(last);
}

QString trimTrailingDotsAndWhiteSpace(const QString& text) {
    QString result = text;
    // Takes off one whole character per turn: "name. ." becomes "name. ", "name." and then "name".
    // CR LF goes in a single turn.
    while (!result.isEmpty()) {
        const QString last = lastGrapheme(result);
        if (last != QStringLiteral(".") && !isWhiteSpaceCharacter(last)) {
            break;
        }
        result.chop(last.size());
    }
    return result;
}

}  // namespace quillborn::unicode
