#pragma once

// The JSON form of message values, driven by declarations instead of
// per-record code. A record lists its fields once:
//
//   struct FailedItemDTO {
//       QString path;
//       QString error;
//       static constexpr auto fields() {
//           return std::tuple{field("path", &FailedItemDTO::path), field("error", &FailedItemDTO::error)};
//       }
//   };
//
// JsonCodec<T> then writes and reads it: one key per field, std::optional
// members are optional (left out when absent; missing or null reads as
// absent), everything else is required. Fields are read in declaration order
// and the first failure ends decoding, with the key path in the error.

#include "contract/text_enum.h"
#include "core/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <string_view>
#include <tuple>

namespace quillborn {

template <class Record, class T>
struct Field {
    std::string_view key;
    T Record::*member;
};

template <class Record, class T>
constexpr Field<Record, T> field(std::string_view key, T Record::*member) {
    return {key, member};
}

template <class T>
concept FieldRecord = requires {
    T::fields();
};

inline QString keyText(std::string_view key) {
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

template <class T>
struct JsonCodec;

template <>
struct JsonCodec<QString> {
    static QJsonValue encode(const QString& v) { return json::writeString(v); }
    static QString decode(const QJsonValue& v) { return json::readString(v); }
};

template <>
struct JsonCodec<bool> {
    static QJsonValue encode(bool v) { return json::writeBool(v); }
    static bool decode(const QJsonValue& v) { return json::readBool(v); }
};

template <>
struct JsonCodec<qint64> {
    static QJsonValue encode(qint64 v) { return json::writeInt64(v); }
    static qint64 decode(const QJsonValue& v) { return json::readInt64(v); }
};

template <>
struct JsonCodec<qint32> {
    static QJsonValue encode(qint32 v) { return json::writeInt32(v); }
    static qint32 decode(const QJsonValue& v) { return json::readInt32(v); }
};

template <>
struct JsonCodec<double> {
    static QJsonValue encode(double v) { return json::writeDouble(v); }
    static double decode(const QJsonValue& v) { return json::readDouble(v); }
};

// Bytes travel as standard, padded base64 text.
template <>
struct JsonCodec<QByteArray> {
    static QJsonValue encode(const QByteArray& v) { return json::writeBase64(v); }
    static QByteArray decode(const QJsonValue& v) { return json::readBase64(v); }
};

// Dates travel as seconds since 2001-01-01 00:00:00 UTC.
template <>
struct JsonCodec<QDateTime> {
    static QJsonValue encode(const QDateTime& v) { return json::writeReferenceDate(v); }
    static QDateTime decode(const QJsonValue& v) { return json::readReferenceDate(v); }
};

template <class T>
struct JsonCodec<QList<T>> {
    static QJsonValue encode(const QList<T>& v) { return json::writeList(v, &JsonCodec<T>::encode); }
    static QList<T> decode(const QJsonValue& v) { return json::readList(v, &JsonCodec<T>::decode); }
};

template <TextEnum E>
struct JsonCodec<E> {
    static QJsonValue encode(E v) { return json::writeString(rawValue(v)); }
    static E decode(const QJsonValue& v) {
        const QString text = json::readString(v);
        const std::optional<E> value = fromRawValue<E>(text);
        if (!value) {
            throw json::DecodeError(json::DecodeErrorKind::corruptedData,
                                    QStringLiteral("Cannot initialize from invalid raw value \"%1\".").arg(text));
        }
        return *value;
    }
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Record, class T>
void writeField(QJsonObject& object, const Record& record, const Field<Record, T>& f) {
    const T& value = record.*(f.member);
    if constexpr (IsOptional<T>::value) {
        if (value) {
            object.insert(keyText(f.key), JsonCodec<typename T::value_type>::encode(*value));
        }
    } else {
        object.insert(keyText(f.key), JsonCodec<T>::encode(value));
    }
}

template <class Record, class T>
void readField(const QJsonObject& object, Record& record, const Field<Record, T>& f) {
    if constexpr (IsOptional<T>::value) {
        record.*(f.member) = json::optional(object, keyText(f.key), &JsonCodec<typename T::value_type>::decode);
    } else {
        record.*(f.member) = json::required(object, keyText(f.key), &JsonCodec<T>::decode);
    }
}

}  // namespace detail

template <FieldRecord R>
QJsonObject encodeFields(const R& record) {
    QJsonObject object;
    std::apply([&](const auto&... f) { (detail::writeField(object, record, f), ...); }, R::fields());
    return object;
}

// Reads the record's fields from a payload object; unknown keys are ignored.
template <FieldRecord R>
R decodeFields(const QJsonObject& object) {
    R record{};
    std::apply([&](const auto&... f) { (detail::readField(object, record, f), ...); }, R::fields());
    return record;
}

template <FieldRecord R>
struct JsonCodec<R> {
    static QJsonValue encode(const R& v) { return encodeFields(v); }
    static R decode(const QJsonValue& v) { return decodeFields<R>(json::readObject(v)); }
};

// Whole-record helpers for callers outside the message enumerations.
template <FieldRecord R>
QByteArray encodeRecordJson(const R& record) {
    return json::toCompactBytes(encodeFields(record));
}

template <FieldRecord R>
R decodeRecordJson(const QByteArray& bytes) {
    return decodeFields<R>(json::parseObject(bytes));
}

}  // namespace quillborn
