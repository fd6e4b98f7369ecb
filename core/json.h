#pragma once

// Strict JSON reading and writing over QJsonObject.
//
// Readers never convert: a Boolean is only true/false, a text only a JSON
// string, an integer only an integral number inside the width of its kind.
// A missing key, an explicit null and a wrong type are told apart, because the
// callers treat "absent" and "broken" differently. Every failure is a
// DecodeError carrying its kind, the key path to the failing value and a
// debug description.
//
//   const QJsonObject o = json::parseObject(bytes);
//   const QString path = json::required(o, "localPath", json::readString);
//   const std::optional<qint64> n = json::optional(o, "count", json::readInt64);

#include "core/case_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <type_traits>

namespace quillborn::json {

enum class DecodeErrorKind {
    corruptedData,  // not JSON, or a value whose content is invalid (bad base64, unknown enum text)
    typeMismatch,   // a JSON value of the wrong type, or an integer out of range
    keyNotFound,    // a required key is missing
    valueNotFound,  // a required key holds null
};

QString decodeErrorKindName(DecodeErrorKind kind);

class DecodeError : public CaseError<DecodeError, DecodeErrorKind> {
public:
    // A corrupted-data failure with an empty key path.
    explicit DecodeError(QString debugDescription);
    DecodeError(DecodeErrorKind kind, QString debugDescription, QStringList codingPath = {});

    const QStringList& codingPath() const { return codingPath_; }
    const QString& debugDescription() const { return debugDescription_; }

    // Kind, key path and debug description in one line, e.g.
    // "typeMismatch at setSchedule.hour: Expected an integer but found 1.5."
    QString description() const;

    // The same failure seen from one level further out (key or array index).
    DecodeError within(const QString& key) const;
    DecodeError withinIndex(qsizetype index) const;

private:
    QString debugDescription_;
    QStringList codingPath_;
};

class EncodeError : public std::exception {
public:
    explicit EncodeError(QString description);
    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString description_;
    QByteArray what_;
};

// --- documents -------------------------------------------------------------

// Parses bytes that must hold one JSON object. Bytes that are not JSON (empty
// bytes included) fail as corruptedData; valid JSON that is not an object
// fails as typeMismatch.
QJsonObject parseObject(const QByteArray& bytes);
// Same, for a top-level array.
QJsonArray parseArray(const QByteArray& bytes);

// Compact UTF-8 JSON, no line breaks.
QByteArray toCompactBytes(const QJsonObject& object);
QByteArray toCompactBytes(const QJsonArray& array);

// A short text naming a JSON value for debug descriptions ("null", "1.5", "a string").
QString describe(const QJsonValue& value);

// --- value readers (throw DecodeError with an empty path) --------------------

QString readString(const QJsonValue& value);
bool readBool(const QJsonValue& value);
qint64 readInt64(const QJsonValue& value);  // exact; 2^53+1 stays 2^53+1
qint32 readInt32(const QJsonValue& value);
double readDouble(const QJsonValue& value);            // finite numbers only
QByteArray readBase64(const QJsonValue& value);        // standard alphabet, padded
QDateTime readReferenceDate(const QJsonValue& value);  // seconds since 2001-01-01 UTC
QJsonObject readObject(const QJsonValue& value);
QJsonArray readArray(const QJsonValue& value);

// --- value writers ------------------------------------------------------------

QJsonValue writeString(const QString& value);
QJsonValue writeBool(bool value);
QJsonValue writeInt64(qint64 value);
QJsonValue writeInt32(qint32 value);
QJsonValue writeDouble(double value);  // throws EncodeError for NaN and infinities
QJsonValue writeBase64(const QByteArray& value);
QJsonValue writeReferenceDate(const QDateTime& value);  // throws EncodeError for an invalid date

// --- keyed access ---------------------------------------------------------------

enum class Presence { missing, null, present };
Presence presence(const QJsonObject& object, const QString& key);

template <class Reader>
using ReadResult = std::decay_t<std::invoke_result_t<Reader, const QJsonValue&>>;

// The value under key, read with reader. Missing key: keyNotFound; null:
// valueNotFound; a reader failure gets the key prefixed to its path.
template <class Reader>
ReadResult<Reader> required(const QJsonObject& object, const QString& key, Reader reader) {
    switch (presence(object, key)) {
    case Presence::missing:
        throw DecodeError(DecodeErrorKind::keyNotFound, QStringLiteral("No value associated with key \"%1\".").arg(key),
                          {key});
    case Presence::null:
        throw DecodeError(DecodeErrorKind::valueNotFound,
                          QStringLiteral("Expected a value for key \"%1\" but found null instead.").arg(key), {key});
    case Presence::present:
        break;
    }
    try {
        return reader(object.value(key));
    } catch (const DecodeError& error) {
        throw error.within(key);
    }
}

// Absent when the key is missing or null; otherwise read as for required.
template <class Reader>
std::optional<ReadResult<Reader>> optional(const QJsonObject& object, const QString& key, Reader reader) {
    if (presence(object, key) != Presence::present) {
        return std::nullopt;
    }
    try {
        return reader(object.value(key));
    } catch (const DecodeError& error) {
        throw error.within(key);
    }
}

// A JSON array read element by element; a failure names the element's index.
template <class Reader>
QList<ReadResult<Reader>> readList(const QJsonValue& value, Reader reader) {
    const QJsonArray array = readArray(value);
    QList<ReadResult<Reader>> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            result.push_back(reader(array.at(i)));
        } catch (const DecodeError& error) {
            throw error.withinIndex(i);
        }
    }
    return result;
}

template <class T, class Writer>
QJsonArray writeList(const QList<T>& values, Writer writer) {
    QJsonArray array;
    for (const T& v : values) {
        array.append(writer(v));
    }
    return array;
}

// Shorthands for the common kinds.
inline QString requireString(const QJsonObject& o, const QString& key) {
    return required(o, key, readString);
}
inline bool requireBool(const QJsonObject& o, const QString& key) {
    return required(o, key, readBool);
}
inline qint64 requireInt64(const QJsonObject& o, const QString& key) {
    return required(o, key, readInt64);
}
inline qint32 requireInt32(const QJsonObject& o, const QString& key) {
    return required(o, key, readInt32);
}
inline double requireDouble(const QJsonObject& o, const QString& key) {
    return required(o, key, readDouble);
}
inline QJsonObject requireObject(const QJsonObject& o, const QString& key) {
    return required(o, key, readObject);
}
inline QJsonArray requireArray(const QJsonObject& o, const QString& key) {
    return required(o, key, readArray);
}

inline std::optional<QString> optionalString(const QJsonObject& o, const QString& key) {
    return optional(o, key, readString);
}
inline std::optional<bool> optionalBool(const QJsonObject& o, const QString& key) {
    return optional(o, key, readBool);
}
inline std::optional<qint64> optionalInt64(const QJsonObject& o, const QString& key) {
    return optional(o, key, readInt64);
}
inline std::optional<double> optionalDouble(const QJsonObject& o, const QString& key) {
    return optional(o, key, readDouble);
}
inline std::optional<QJsonObject> optionalObject(const QJsonObject& o, const QString& key) {
    return optional(o, key, readObject);
}
inline std::optional<QJsonArray> optionalArray(const QJsonObject& o, const QString& key) {
    return optional(o, key, readArray);
}

}  // namespace quillborn::json
