/*
 * Reads and writes JSON strictly: a value of the wrong type or a number that does not fit throws a
 * DecodeError where Qt's own accessors would return a default. Raw bytes pass through
 * widenOutOfRangeIntegers and parseDocument before parseObject or parseArray checks the top level.
 * The readers then convert one QJsonValue at a time, and callers add the location to an error with
 * within() as it travels outwards. The writers are the counterpart and throw EncodeError for what
 * JSON cannot carry.
 */
#include "core/json.h"

#include "core/reference_date.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quillborn::json {

namespace {

// Integral doubles beyond 2^53 may already have been rounded by the parser, so
// only integers written without fraction or exponent are trusted there.
constexpr double kLargestExactDouble = 9007199254740992.0;  // 2^53

// Index steps are joined with dots like keys, so items, [3] and name print as items.[3].name.
QString joinPath(const QStringList& path) {
    return path.isEmpty() ? QStringLiteral("<root>") : path.join(QLatin1Char('.'));
}

// The parser keeps integer literals that fit 64 bits as integers and turns
// everything else into a double; the variant type tells which one we got.
bool holdsExactInteger(const QJsonValue& value) {
    return value.toVariant().typeId() == QMetaType::LongLong;
}

DecodeError mismatch(const QString& expected, const QJsonValue& found) {
    return DecodeError(DecodeErrorKind::typeMismatch,
                       QStringLiteral("Expected %1 but found %2 instead.").arg(expected, describe(found)));
}

// A value held as an integer is taken as it is; a double must first prove whole and small enough,
// so 1.5 is refused. The caller's range is tested last: 3000000000 passes for 64 bits and fails
// for 32.
qint64 readIntegerInRange(const QJsonValue& value, qint64 minimum, qint64 maximum, const QString& kindName) {
    if (!value.isDouble()) {
        throw mismatch(kindName, value);
    }
    qint64 integer = 0;
    if (holdsExactInteger(value)) {
        integer = value.toInteger();
    } else {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > kLargestExactDouble) {
            throw DecodeError(DecodeErrorKind::typeMismatch,
                              QStringLiteral("Parsed JSON number <%1> does not fit in %2.")
                                  .arg(QString::number(d, 'g', 17), kindName));
        }
        // Defined only because of the bound above: casting a double outside the qint64 range is
        // undefined behaviour.
        integer = static_cast<qint64>(d);
    }
    if (integer < minimum || integer > maximum) {
        throw DecodeError(DecodeErrorKind::typeMismatch,
                          QStringLiteral("Parsed JSON number <%1> does not fit in %2.").arg(integer).arg(kindName));
    }
    return integer;
}

}  // namespace

// These names become part of description(). Note that corruptedData is spelled dataCorrupted
// there, unlike its enumerator.
QString decodeErrorKindName(DecodeErrorKind kind) {
    switch (kind) {
    case DecodeErrorKind::corruptedData:
        return QStringLiteral("dataCorrupted");
    case DecodeErrorKind::typeMismatch:
        return QStringLiteral("typeMismatch");
    case DecodeErrorKind::keyNotFound:
        return QStringLiteral("keyNotFound");
    case DecodeErrorKind::valueNotFound:
        return QStringLiteral("valueNotFound");
    }
    return QStringLiteral("unknown");
}

DecodeError::DecodeError(QString debugDescription)
    : DecodeError(DecodeErrorKind::corruptedData, std::move(debugDescription)) {}

DecodeError::DecodeError(DecodeErrorKind kind, QString debugDescription, QStringList codingPath)
    : CaseError(kind), debugDescription_(std::move(debugDescription)), codingPath_(std::move(codingPath)) {
    // Called once the text and path are set; within() calls it again because it changes the path.
    describe();
}

QString DecodeError::description() const {
    return QStringLiteral("%1 at %2: %3").arg(decodeErrorKindName(kind()), joinPath(codingPath_), debugDescription_);
}

// Prepends, since the innermost step is added first: withinIndex(3) followed by within("items")
// gives items.[3]. The change is made on a copy, so this error keeps its own path.
DecodeError DecodeError::within(const QString& key) const {
    DecodeError outer = *this;
    outer.codingPath_.prepend(key);
    outer.describe();
    return outer;
}

DecodeError DecodeError::withinIndex(qsizetype index) const {
    return within(QStringLiteral("[%1]").arg(index));
}

// what_ is built from description_, so description_ has to be declared before it in the class:
// members are initialised in declaration order.
EncodeError::EncodeError(QString description) : description_(std::move(description)), what_(description_.toUtf8()) {}

namespace {

// Qt's parser clamps integer literals below the 64-bit range to its minimum
// instead of falling back to a double, which would turn a value that must be
// refused into a valid one. Such literals get a ".0" so they parse as the
// (inexact) double they are; strict integer readers then refuse them.
QByteArray widenOutOfRangeIntegers(const QByteArray& bytes) {
    // Limits are compared as digit strings, because a literal beyond them has no qint64 to
    // compare. The negative side reaches one further than the positive.
    static const QByteArray kMaximum = "9223372036854775807";
    static const QByteArray kMinimumMagnitude = "9223372036854775808";
    QByteArray result;
    bool changed = false;
    bool inString = false;
    // Input before this offset is already in `result`. Nothing is copied until a literal has to be
    // rewritten, so ordinary input is returned as it came.
    qsizetype copiedUpTo = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (inString) {
            if (c == '\\') {
                // Passes over the escaped character, so that the quote in \" does not end the
                // string and expose digits in the text as numbers.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            continue;
        }
        const bool negative = c == '-';
        qsizetype end = negative ? i + 1 : i;
        while (end < bytes.size() && bytes.at(end) >= '0' && bytes.at(end) <= '9') {
            ++end;
        }
        const bool integral =
            end >= bytes.size() || (bytes.at(end) != '.' && bytes.at(end) != 'e' && bytes.at(end) != 'E');
        qsizetype firstDigit = negative ? i + 1 : i;
        // Leading zeros would spoil the comparison by length; one digit is kept so that 0 stays 0.
        // A lone minus leaves no digits, counts as in range and is left for the parser to refuse.
        while (end - firstDigit > 1 && bytes.at(firstDigit) == '0') {
            ++firstDigit;
        }
        const QByteArrayView digits(bytes.constData() + firstDigit, end - firstDigit);
        const QByteArray& limit = negative ? kMinimumMagnitude : kMaximum;
        // With equal lengths, text order is numeric order: 9223372036854775808 is over kMaximum by
        // its last digit, while -9223372036854775808 equals its limit and stays an integer.
        const bool outOfRange =
            digits.size() > limit.size() || (digits.size() == limit.size() && digits.compare(limit) > 0);
        if (integral && outOfRange) {
            result += bytes.mid(copiedUpTo, i - copiedUpTo);
            const QByteArray token = bytes.mid(i, end - i);
            // For example, -9223372036854775809 rounds to -2^63 and is written as
            // -9.2233720368547779e+18, whereas 9223372036854775808 only gains its ".0".
            const double value = std::strtod(token.constData(), nullptr);
            // Qt stores integral doubles that fit 64 bits as integers, and a
            // literal just below the range rounds to exactly -2^63; step one
            // unit further out so it stays an out-of-range double.
            result += value == -9223372036854775808.0 ? QByteArray::number(std::nextafter(value, -HUGE_VAL), 'g', 17)
                                                      : token + ".0";
            copiedUpTo = end;
            changed = true;
        }
        // Skip the rest of the number token (fraction, exponent).
        while (end < bytes.size() && QByteArrayView("0123456789.eE+-").contains(bytes.at(end))) {
            ++end;
        }
        // The loop's own increment then lands on the first byte after the number.
        i = end - 1;
    }
    if (!changed) {
        return bytes;
    }
    result += bytes.mid(copiedUpTo);
    return result;
}

QJsonDocument parseDocument(const QByteArray& rawBytes) {
    const QByteArray bytes = widenOutOfRangeIntegers(rawBytes);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        return document;
    }
    // The parser only takes objects and arrays at the top; a lone scalar is
    // valid JSON of the wrong type, not corrupted data.
    QJsonParseError wrappedError{};
    // The input 42 fails above but parses as [42], so the error can say that 42 was found. The
    // size test keeps empty input and 1,2 corrupted: wrapped, they give zero and two elements.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &wrappedError);
    if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1) {
        throw mismatch(QStringLiteral("a JSON object"), wrapped.array().at(0));
    }
    // Uses the first attempt's error, since offsets in the wrapped text also count the added
    // bracket.
    throw DecodeError(DecodeErrorKind::corruptedData,
                      QStringLiteral("The given data was not valid JSON (%1 at offset %2).")
                          .arg(error.errorString())
                          .arg(error.offset));
}

}  // namespace

QJsonObject parseObject(const QByteArray& bytes) {
    const QJsonDocument document = parseDocument(bytes);
    // parseDocument returns only objects and arrays, so whatever is not an object here is an
    // array; parseArray relies on the same.
    if (!document.isObject()) {
        throw DecodeError(DecodeErrorKind::typeMismatch,
                          QStringLiteral("Expected a JSON object but found an array instead."));
    }
    return document.object();
}

QJsonArray parseArray(const QByteArray& bytes) {
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isArray()) {
        throw DecodeError(DecodeErrorKind::typeMismatch,
                          QStringLiteral("Expected a JSON array but found an object instead."));
    }
    return document.array();
}

QByteArray toCompactBytes(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray toCompactBytes(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Gives the value itself for null, Booleans and numbers, but only the kind for strings, arrays and
// objects, which keeps their contents out of error messages.
QString describe(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // 17 significant digits identify a double exactly, so 0.1 shows as 0.10000000000000001.
        return holdsExactInteger(value) ? QString::number(value.toInteger())
                                        : QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    // Qt returns Undefined when a looked-up key is absent, so the message reads "found nothing".
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

QString readString(const QJsonValue& value) {
    if (!value.isString()) {
        throw mismatch(QStringLiteral("a string"), value);
    }
    return value.toString();
}

bool readBool(const QJsonValue& value) {
    if (!value.isBool()) {
        throw mismatch(QStringLiteral("a Boolean"), value);
    }
    return value.toBool();
}

qint64 readInt64(const QJsonValue& value) {
    return readIntegerInRange(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                              QStringLiteral("a 64-bit integer"));
}

qint32 readInt32(const QJsonValue& value) {
    // The cast loses nothing, as the range was checked against qint32's limits first.
    return static_cast<qint32>(readIntegerInRange(value, std::numeric_limits<qint32>::min(),
                                                  std::numeric_limits<qint32>::max(),
                                                  QStringLiteral("a 32-bit integer")));
}

// Accepts integers as well, and unlike the integer readers it tolerates rounding: 9007199254740993
// reads as 9007199254740992.
double readDouble(const QJsonValue& value) {
    if (!value.isDouble()) {
        throw mismatch(QStringLiteral("a number"), value);
    }
    const double d = holdsExactInteger(value) ? static_cast<double>(value.toInteger()) : value.toDouble();
    if (!std::isfinite(d)) {
        throw DecodeError(DecodeErrorKind::corruptedData, QStringLiteral("Number is not finite."));
    }
    return d;
}

QByteArray readBase64(const QJsonValue& value) {
    const QString text = readString(value);
    const QByteArray ascii = text.toLatin1();
    // The length test insists on padding: "QUI=" decodes to AB, but "QUI" is refused. Converting
    // back exposes characters outside Latin-1, which toLatin1 cannot represent. An empty string
    // passes and gives empty bytes.
    if (ascii.size() % 4 != 0 || QString::fromLatin1(ascii) != text) {
        throw DecodeError(DecodeErrorKind::corruptedData, QStringLiteral("Encountered Data is not valid Base64."));
    }
    auto decoded =
        QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw DecodeError(DecodeErrorKind::corruptedData, QStringLiteral("Encountered Data is not valid Base64."));
    }
    return *decoded;
}

QDateTime readReferenceDate(const QJsonValue& value) {
    const double seconds = readDouble(value);
    const std::optional<QDateTime> date = dateFromReferenceSeconds(seconds);
    if (!date) {
        throw DecodeError(DecodeErrorKind::corruptedData,
                          QStringLiteral("Date %1 is out of range.").arg(QString::number(seconds, 'g', 17)));
    }
    return *date;
}

QJsonObject readObject(const QJsonValue& value) {
    if (!value.isObject()) {
        throw mismatch(QStringLiteral("an object"), value);
    }
    return value.toObject();
}

QJsonArray readArray(const QJsonValue& value) {
    if (!value.isArray()) {
        throw mismatch(QStringLiteral("an array"), value);
    }
    return value.toArray();
}

QJsonValue writeString(const QString& value) {
    return QJsonValue(value);
}

QJsonValue writeBool(bool value) {
    return QJsonValue(value);
}

// Qt 6 stores a qint64 as an integer, so values beyond 2^53 are not rounded on their way out.
QJsonValue writeInt64(qint64 value) {
    return QJsonValue(value);
}

QJsonValue writeInt32(qint32 value) {
    return QJsonValue(static_cast<qint64>(value));
}

QJsonValue writeDouble(double value) {
    // JSON has no notation for NaN or infinity, and Qt would write null in their place.
    if (!std::isfinite(value)) {
        throw EncodeError(QStringLiteral("Unable to encode %1 directly in JSON.").arg(QString::number(value)));
    }
    return QJsonValue(value);
}

QJsonValue writeBase64(const QByteArray& value) {
    return QJsonValue(QString::fromLatin1(value.toBase64()));
}

QJsonValue writeReferenceDate(const QDateTime& value) {
    // Checked first, because an invalid date has no meaningful count of seconds to hand to
    // writeDouble.
    if (!value.isValid()) {
        throw EncodeError(QStringLiteral("Unable to encode an invalid date."));
    }
    return writeDouble(secondsSinceReferenceDate(value));
}

// Separates an absent key from an explicit null: in {"a":null}, a is null and b is missing.
Presence presence(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        return Presence::missing;
    }
    return it->isNull() ? Presence::null : Presence::present;
}

}  // namespace quillborn::json
