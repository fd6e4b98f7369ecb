#pragma once

// Enumerations whose JSON form is a text raw value. Each enumeration declares
// its raw-value table once, by specialising TextEnumTraits:
//
//   template <> struct TextEnumTraits<LogLevel> {
//       static constexpr std::array values{
//           TextEnumValue{LogLevel::debug, "debug"}, ...};
//   };
//
// rawValue() and fromRawValue() then work for it, and so does the JSON codec.

#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace quillborn {

template <class E>
struct TextEnumValue {
    E value;
    std::string_view raw;
};

template <class E>
struct TextEnumTraits;  // specialised per enumeration: static constexpr std::array values

template <class E>
concept TextEnum = requires {
    TextEnumTraits<E>::values;
};

template <TextEnum E>
QString rawValue(E value) {
    for (const auto& entry : TextEnumTraits<E>::values) {
        if (entry.value == value) {
            return QString::fromLatin1(entry.raw.data(), static_cast<qsizetype>(entry.raw.size()));
        }
    }
    return {};
}

// The case whose raw value equals the text exactly (case-sensitive, whole text).
template <TextEnum E>
std::optional<E> fromRawValue(const QString& text) {
    for (const auto& entry : TextEnumTraits<E>::values) {
        if (text == QLatin1StringView(entry.raw.data(), static_cast<qsizetype>(entry.raw.size()))) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// Every case, in declaration order.
template <TextEnum E>
constexpr auto allCases() {
    std::array<E, TextEnumTraits<E>::values.size()> result{};
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = TextEnumTraits<E>::values[i].value;
    }
    return result;
}

}  // namespace quillborn
