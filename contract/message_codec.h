#pragma once

// The shared shape of the three message enumerations (commands, responses,
// events): a closed set of cases, each case a small payload struct with its
// JSON name and field table (see record_codec.h). On the wire a message is
// one JSON object with exactly one key, the case name, whose value is the
// payload object: {} without payload, one key per label, or "_0" for a single
// unlabelled value.
//
//   {"setSchedule":{"mode":"daily","hour":2,"weekday":1}}
//
// Decoding looks only at keys that name a case (others are ignored), needs
// exactly one of them, and reads the payload strictly. Nothing of a message
// that fails is returned.

#include "contract/record_codec.h"
#include "core/json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <array>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

namespace quillborn {

// A payload struct: a case name and a field table.
template <class T>
concept MessageCase = FieldRecord<T> && requires {
    { T::caseName } -> std::convertible_to<std::string_view>;
};

// Declares a case without payload.
#define QUILLBORN_EMPTY_CASE(Type, name)                            \
    struct Type {                                                   \
        static constexpr std::string_view caseName = name;          \
        static constexpr auto fields() { return std::tuple<>{}; }   \
        friend bool operator==(const Type&, const Type&) = default; \
    }

// Each message enumeration is instantiated once, in its own .cpp file, and
// declared `extern template` in its header: copying, comparing, encoding and
// decoding a variant of dozens of records is then compiled once instead of in
// every file that passes a message around. The members below are therefore
// defined outside the class, where that declaration keeps them from being
// instantiated again.
template <MessageCase... Cases>
class Message {
public:
    using Payload = std::variant<Cases...>;
    static constexpr std::size_t caseCount = sizeof...(Cases);
    static constexpr std::array<std::string_view, caseCount> caseNames{Cases::caseName...};

    template <class C>
    requires(std::is_same_v<std::decay_t<C>, Cases> || ...) Message(C&& payload)
        : payload_(std::in_place_type<std::decay_t<C>>, std::forward<C>(payload)) {}

    Message(const Message& other);
    Message(Message&& other) noexcept(std::is_nothrow_move_constructible_v<Payload>);
    Message& operator=(const Message& other);
    Message& operator=(Message&& other) noexcept(std::is_nothrow_move_assignable_v<Payload>);
    ~Message();

    const Payload& payload() const { return payload_; }
    std::size_t caseIndex() const { return payload_.index(); }
    // The case name, as on the wire and in log lines.
    QString caseName() const { return keyText(caseNames[payload_.index()]); }

    template <class C>
    bool is() const {
        return std::holds_alternative<C>(payload_);
    }
    template <class C>
    const C* getIf() const {
        return std::get_if<C>(&payload_);
    }
    template <class C>
    const C& as() const {
        return std::get<C>(payload_);
    }

    bool operator==(const Message& other) const;

    // The JSON bytes of the message. Throws json::EncodeError when a double
    // inside is not finite (or a date is invalid).
    QByteArray encodeJson() const;

protected:
    explicit Message(Payload payload);

    // Reads one message; throws json::DecodeError.
    static Payload decodePayload(const QByteArray& bytes);

private:
    template <class C>
    static Payload decodeCase(const QJsonObject& payload) {
        return Payload(std::in_place_type<C>, decodeFields<C>(payload));
    }
    Payload payload_;
};

template <MessageCase... Cases>
Message<Cases...>::Message(const Message& other) = default;
template <MessageCase... Cases>
Message<Cases...>::Message(Message&& other) noexcept(std::is_nothrow_move_constructible_v<Payload>) = default;
template <MessageCase... Cases>
Message<Cases...>& Message<Cases...>::operator=(const Message& other) = default;
template <MessageCase... Cases>
Message<Cases...>& Message<Cases...>::operator=(Message&& other) noexcept(std::is_nothrow_move_assignable_v<Payload>) =
    default;
template <MessageCase... Cases>
Message<Cases...>::~Message() = default;

template <MessageCase... Cases>
Message<Cases...>::Message(Payload payload) : payload_(std::move(payload)) {}

template <MessageCase... Cases>
bool Message<Cases...>::operator==(const Message& other) const {
    return payload_ == other.payload_;
}

template <MessageCase... Cases>
QByteArray Message<Cases...>::encodeJson() const {
    QJsonObject top;
    std::visit([&](const auto& c) { top.insert(keyText(c.caseName), encodeFields(c)); }, payload_);
    return json::toCompactBytes(top);
}

template <MessageCase... Cases>
typename Message<Cases...>::Payload Message<Cases...>::decodePayload(const QByteArray& bytes) {
    const QJsonObject top = json::parseObject(bytes);
    std::size_t found = caseCount;
    int matches = 0;
    for (auto it = top.constBegin(); it != top.constEnd(); ++it) {
        for (std::size_t i = 0; i < caseCount; ++i) {
            if (it.key() == QLatin1StringView(caseNames[i].data(), qsizetype(caseNames[i].size()))) {
                found = i;
                ++matches;
            }
        }
    }
    if (matches != 1) {
        throw json::DecodeError(json::DecodeErrorKind::typeMismatch,
                                QStringLiteral("Invalid number of keys found, expected one."));
    }
    const QString key = keyText(caseNames[found]);
    const QJsonObject payload = json::required(top, key, json::readObject);
    // Here rather than a class member: a member's initialiser would
    // instantiate every case's decoder wherever the class is.
    static constexpr std::array<Payload (*)(const QJsonObject&), caseCount> decoders{&decodeCase<Cases>...};
    try {
        return decoders[found](payload);
    } catch (const json::DecodeError& error) {
        throw error.within(key);
    }
}

}  // namespace quillborn
