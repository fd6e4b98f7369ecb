#pragma once

#include <QByteArray>
#include <QString>

namespace quillborn::transfer_text {

// The first `count` user-perceived characters (grapheme clusters) of `text`.
QString firstGraphemes(const QString& text, int count);

// A reply body as error text: the UTF-8 text, or `binaryText` when not valid UTF-8.
QString bodyText(const QByteArray& body, const QString& binaryText);

// "<binary N B>" for a body that is not valid UTF-8.
QString binaryWithLength(const QByteArray& body);

// An optional sign and decimal digits only, within the signed 64-bit range.
bool parseStrictInt64(QByteArrayView text, qint64& value);

}  // namespace quillborn::transfer_text
