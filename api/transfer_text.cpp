/*
 * Cuts text at grapheme boundaries, turns reply bodies into printable text and parses whole
 * numbers strictly; the functions hold no state between calls.
 */
#include "api/transfer_text.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <limits>

namespace quillborn::transfer_text {

QString firstGraphemes(const QString& text, int count) {
    if (text.size() <= count)
        return text;  // never more graphemes than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        position = finder.toNextBoundary();
        // The text ran out of boundaries first: it has fewer clusters than asked for, though more
        // code units.
        if (position < 0)
            return text;
        ++seen;
    }
    return text.left(position);
}

QString bodyText(const QByteArray& body, const QString& binaryText) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    // Decoding happens on the conversion to QString above, so the error flag is meaningful only
    // after it.
    if (decoder.hasError())
        return binaryText;
    return text;
}

QString binaryWithLength(const QByteArray& body) {
    return QStringLiteral("<binary %1 B>").arg(body.size());
}

bool parseStrictInt64(QByteArrayView text, qint64& value) {
    if (text.isEmpty())
        return false;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size())
        return false;
    // Accumulate as a negative number so the minimum is representable.
    qint64 result = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        // Checked before multiplying, since signed overflow is undefined. After
        // 922337203685477580, a digit 8 gives exactly the minimum, while for 9 the bound becomes
        // -922337203685477579 and the text is refused.
        if (result < (std::numeric_limits<qint64>::min() + digit) / 10)
            return false;
        result = result * 10 - digit;
    }
    if (!negative) {
        if (result == std::numeric_limits<qint64>::min())
            return false;
        result = -result;
    }
    // Written only on success; a refused text leaves the caller's value as it was.
    value = result;
    return true;
}

}  // namespace quillborn::transfer_text
