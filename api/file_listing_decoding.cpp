// Strict decoding of the file list with simdjson's on-demand reader.
//
// The rules are those of the QJsonDocument readers in core/json: a missing
// key, a null and a wrong type are told apart; integers are exact, and a
// number written with a fraction or exponent counts as an integer when its
// value is one (as QJsonDocument keeps it); unknown keys are ignored but must
// still be valid JSON; a repeated key takes the later value. Syntax errors
// take precedence over every other failure, and their texts come from
// QJsonDocument itself: the rare bytes the fast reader refuses are handed to
// json::parseObject for the failure.

#include "api/file_listing.h"
#include "core/json.h"

#include <simdjson.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace quillborn {

namespace {

namespace od = simdjson::ondemand;

// The fast reader refused the bytes; decode() asks QJsonDocument for the text.
struct SyntaxError {
    simdjson::error_code code;
};

template <class T>
T take(simdjson::simdjson_result<T>&& result) {
    T value;
    if (const simdjson::error_code error = std::move(result).get(value)) {
        throw SyntaxError{error};
    }
    return value;
}

constexpr double kTwoTo63 = 9223372036854775808.0;

// A JSON number as QJsonDocument holds it: an integer when the literal is an
// integer that fits 64 bits or its value is integral and fits, else a double.
struct Number {
    bool isInteger = false;
    qint64 integer = 0;
    double real = 0;
};

// An integer literal the reader will not turn into a double (some beyond the
// 64-bit range), read as the double it rounds to.
std::optional<double> wideIntegerLiteral(std::string_view token) {
    while (!token.empty()
           && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r')) {
        token.remove_suffix(1);
    }
    const std::string_view digits = token.substr(token.starts_with('-') ? 1 : 0);
    if (digits.size() < 2 || digits.front() == '0'
        || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::strtod(std::string(token).c_str(), nullptr);
}

Number readNumber(od::value& value) {
    std::int64_t integer = 0;
    if (value.get_int64().get(integer) == simdjson::SUCCESS) {
        return {true, integer, 0};
    }
    const std::string_view token = value.raw_json_token();
    double real = 0;
    if (value.get_double().get(real) != simdjson::SUCCESS) {
        const std::optional<double> wide = wideIntegerLiteral(token);
        if (!wide) {
            throw SyntaxError{simdjson::NUMBER_ERROR};
        }
        real = *wide;
    }
    const bool integerLiteral = token.find_first_of(".eE") == std::string_view::npos;
    if (integerLiteral && real == -kTwoTo63) {
        // Below the 64-bit range but rounded onto its end: still out of range.
        real = std::nextafter(real, -HUGE_VAL);
    }
    if (std::trunc(real) == real && real >= -kTwoTo63 && real < kTwoTo63) {
        return {true, qint64(real), 0};
    }
    return {false, 0, real};
}

QString numberText(const Number& number) {
    return number.isInteger ? QString::number(number.integer) : QString::number(number.real, 'g', 17);
}

void skipValidated(od::value value);

// The short name of a value in failure texts ("null", "1.5", "a string");
// the value is read through, so it is validated as well.
QString describe(od::value& value) {
    switch (take(value.type())) {
    case od::json_type::null:
        if (!take(value.is_null())) {
            throw SyntaxError{simdjson::N_ATOM_ERROR};
        }
        return QStringLiteral("null");
    case od::json_type::boolean:
        return take(value.get_bool()) ? QStringLiteral("true") : QStringLiteral("false");
    case od::json_type::number:
        return numberText(readNumber(value));
    case od::json_type::string:
        take(value.get_string());
        return QStringLiteral("a string");
    case od::json_type::array:
        skipValidated(value);
        return QStringLiteral("an array");
    case od::json_type::object:
        skipValidated(value);
        return QStringLiteral("an object");
    }
    throw SyntaxError{simdjson::INCORRECT_TYPE};
}

// On-demand skips what is not read without checking it; an unknown value is
// read through so broken JSON there still fails as QJsonDocument would.
void skipValidated(od::value value) {
    switch (take(value.type())) {
    case od::json_type::array:
        for (auto element : take(value.get_array())) {
            skipValidated(take(std::move(element)));
        }
        return;
    case od::json_type::object:
        for (auto field : take(value.get_object())) {
            od::field entry = take(std::move(field));
            take(entry.unescaped_key());
            skipValidated(entry.value());
        }
        return;
    default:
        describe(value);
        return;
    }
}

// The text of a string value without copying it: the bytes between the
// quotes when nothing is escaped there (the reader has checked UTF-8 and
// control characters already), else the unescaped copy.
std::string_view stringBytes(od::value& value) {
    std::string_view token = value.raw_json_token();
    const std::size_t close = token.find_last_of('"');
    if (close != 0 && close != std::string_view::npos) {
        const std::string_view content = token.substr(1, close - 1);
        if (content.find('\\') == std::string_view::npos) {
            return content;
        }
    }
    return take(value.get_string());
}

std::string_view keyBytes(od::field& field) {
    const char* raw = field.key().raw();
    for (std::size_t i = 0;; ++i) {
        if (raw[i] == '"') {
            return {raw, i};
        }
        if (raw[i] == '\\') {
            return take(field.unescaped_key());
        }
    }
}

// One key of an entry as found: what the record's reader then checks.
struct Slot {
    enum State : quint8 { missing, null, value, wrong };
    State state = missing;
    ListingText text;
    qint64 integer = 0;
    QString problem;  // the typeMismatch text of a wrong value
};

void readText(od::value& value, Slot& slot, FileListingBuilder& out, bool folderId) {
    slot = Slot{};
    const od::json_type type = take(value.type());
    if (type == od::json_type::string) {
        const std::string_view bytes = stringBytes(value);
        const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
        slot.text = folderId ? out.addFolderId(view) : out.addText(view);
        slot.state = Slot::value;
        return;
    }
    if (type == od::json_type::null && take(value.is_null())) {
        slot.state = Slot::null;
        return;
    }
    slot.state = Slot::wrong;
    slot.problem = QStringLiteral("Expected a string but found %1.").arg(describe(value));
}

void readInteger(od::value& value, Slot& slot) {
    slot = Slot{};
    const od::json_type type = take(value.type());
    if (type == od::json_type::number) {
        const Number number = readNumber(value);
        if (number.isInteger) {
            slot.state = Slot::value;
            slot.integer = number.integer;
            return;
        }
        slot.state = Slot::wrong;
        slot.problem = QStringLiteral("Parsed JSON number <%1> does not fit in a 64-bit integer.")
                           .arg(QString::number(number.real, 'g', 17));
        return;
    }
    if (type == od::json_type::null && take(value.is_null())) {
        slot.state = Slot::null;
        return;
    }
    slot.state = Slot::wrong;
    slot.problem = QStringLiteral("Expected a 64-bit integer but found %1 instead.").arg(describe(value));
}

QString keyName(std::string_view key) {
    return QString::fromLatin1(key.data(), qsizetype(key.size()));
}

// Missing, null or wrong: the failure QJsonObject readers report for `key`.
void requirePresent(Slot::State state, const QString& problem, const QString& key) {
    switch (state) {
    case Slot::missing:
        throw json::DecodeError(json::DecodeErrorKind::keyNotFound,
                                QStringLiteral("No value associated with key \"%1\".").arg(key), {key});
    case Slot::null:
        throw json::DecodeError(json::DecodeErrorKind::valueNotFound,
                                QStringLiteral("Expected a value for key \"%1\" but found null instead.").arg(key),
                                {key});
    case Slot::wrong:
        throw json::DecodeError(json::DecodeErrorKind::typeMismatch, problem, {key});
    case Slot::value:
        return;
    }
}

void requirePresent(const Slot& slot, std::string_view key) {
    requirePresent(slot.state, slot.problem, keyName(key));
}

ListingText requiredText(const Slot& slot, std::string_view key) {
    requirePresent(slot, key);
    return slot.text;
}

qint64 requiredInteger(const Slot& slot, std::string_view key) {
    requirePresent(slot, key);
    return slot.integer;
}

ListingText optionalText(const Slot& slot, std::string_view key) {
    if (slot.state == Slot::wrong) {
        throw json::DecodeError(json::DecodeErrorKind::typeMismatch, slot.problem, {keyName(key)});
    }
    return slot.state == Slot::value ? slot.text : ListingText{};
}

// The keys of one entry kind, in the order their failures are reported.
struct Key {
    std::string_view name;
    enum Kind : quint8 { text, folderId, integer } kind;
};

constexpr Key kDirKeys[] = {{"I", Key::folderId}, {"P", Key::folderId}, {"MD5", Key::text}, {"N", Key::text},
                            {"C", Key::text},     {"L", Key::text},     {"M", Key::text},   {"A", Key::integer}};
constexpr Key kFileKeys[] = {{"I", Key::text}, {"D", Key::folderId}, {"S", Key::integer}, {"N", Key::text},
                             {"C", Key::text}, {"L", Key::text},     {"M", Key::text},    {"A", Key::integer}};
constexpr std::size_t kSlotCount = 8;

template <std::size_t N>
void readEntryFields(od::object& object, const Key (&keys)[N], Slot (&found)[N], FileListingBuilder& out) {
    for (auto field : object) {
        od::field entry = take(std::move(field));
        const std::string_view key = keyBytes(entry);
        od::value value = entry.value();
        std::size_t index = 0;
        while (index < N && keys[index].name != key) {
            ++index;
        }
        if (index == N) {
            skipValidated(value);
        } else if (keys[index].kind == Key::integer) {
            readInteger(value, found[index]);
        } else {
            readText(value, found[index], out, keys[index].kind == Key::folderId);
        }
    }
}

void readDir(od::object& object, FileListingBuilder& out) {
    Slot s[kSlotCount];
    readEntryFields(object, kDirKeys, s, out);
    FileListing::Dir dir;
    dir.id = requiredText(s[0], "I");
    dir.parentId = requiredText(s[1], "P");
    dir.md5 = optionalText(s[2], "MD5");
    dir.name = requiredText(s[3], "N");
    dir.created = optionalText(s[4], "C");
    dir.lastAccessed = optionalText(s[5], "L");
    dir.modified = optionalText(s[6], "M");
    dir.attributes = requiredInteger(s[7], "A");
    out.addDir(dir);
}

void readFile(od::object& object, FileListingBuilder& out) {
    Slot s[kSlotCount];
    readEntryFields(object, kFileKeys, s, out);
    FileListing::File file;
    file.id = requiredText(s[0], "I");
    file.parentId = requiredText(s[1], "D");
    file.size = requiredInteger(s[2], "S");
    file.name = requiredText(s[3], "N");
    file.created = optionalText(s[4], "C");
    file.lastAccessed = optionalText(s[5], "L");
    file.modified = optionalText(s[6], "M");
    file.attributes = requiredInteger(s[7], "A");
    out.addFile(file);
}

// One of "Dirs" and "Files" as found; the first failure inside it is kept
// while the rest of the reply is still read for syntax errors.
struct EntryList {
    Slot::State state = Slot::missing;
    QString problem;
    std::optional<json::DecodeError> failure;

    void check(QStringView key) const {
        requirePresent(state, problem, key.toString());
        if (failure) {
            throw *failure;
        }
    }
};

template <class ReadEntry>
void readEntries(od::value& value, EntryList& list, QStringView key, FileListingBuilder& out, bool isDirs,
                 ReadEntry readEntry) {
    list = EntryList{};
    if (isDirs) {
        out.clearDirs();
    } else {
        out.clearFiles();
    }
    const od::json_type type = take(value.type());
    if (type == od::json_type::null && take(value.is_null())) {
        list.state = Slot::null;
        return;
    }
    if (type != od::json_type::array) {
        list.state = Slot::wrong;
        list.problem = QStringLiteral("Expected an array but found %1.").arg(describe(value));
        return;
    }
    list.state = Slot::value;
    od::array array = take(value.get_array());
    const std::size_t count = take(array.count_elements());
    out.reserve(isDirs ? count : 0, isDirs ? 0 : count);
    qsizetype index = 0;
    for (auto element : array) {
        od::value entry = take(std::move(element));
        if (list.failure) {
            skipValidated(entry);
            continue;
        }
        try {
            if (take(entry.type()) != od::json_type::object) {
                throw json::DecodeError(json::DecodeErrorKind::typeMismatch,
                                        QStringLiteral("Expected an object but found %1.").arg(describe(entry)));
            }
            od::object object = take(entry.get_object());
            readEntry(object, out);
        } catch (const json::DecodeError& error) {
            list.failure = error.withinIndex(index).within(key.toString());
        }
        ++index;
    }
}

FileListing decodeOnDemand(const simdjson::padded_string_view input) {
    od::parser parser;
    od::document document = take(parser.iterate(input));
    // The root must end where the bytes end (trailing content is corrupt);
    // this walks the structure once without reading values.
    const std::string_view whole = take(document.raw_json());
    if (whole.data() + whole.size() != input.data() + input.size()) {
        throw SyntaxError{simdjson::TRAILING_CONTENT};
    }
    document.rewind();
    od::object root = take(document.get_object());

    FileListingBuilder out(qsizetype(input.size()));
    EntryList dirs;
    EntryList files;
    for (auto field : root) {
        od::field entry = take(std::move(field));
        const std::string_view key = keyBytes(entry);
        od::value value = entry.value();
        if (key == "Dirs") {
            readEntries(value, dirs, u"Dirs", out, true, readDir);
        } else if (key == "Files") {
            readEntries(value, files, u"Files", out, false, readFile);
        } else {
            skipValidated(value);
        }
    }
    dirs.check(u"Dirs");
    files.check(u"Files");
    return out.finish();
}

}  // namespace

FileListing FileListing::decode(QByteArray bytes) {
    // The reader needs readable bytes past the end; an unshared buffer grows
    // in place.
    bytes.reserve(bytes.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    try {
        const simdjson::padded_string_view input(bytes.constData(), std::size_t(bytes.size()),
                                                 std::size_t(bytes.capacity()));
        return decodeOnDemand(input);
    } catch (const SyntaxError& refused) {
        // Throws QJsonDocument's own failure for the bytes.
        json::parseObject(bytes);
        // Bytes QJsonDocument takes but the strict JSON grammar does not
        // (unescaped control characters, lone surrogates, unknown escapes).
        throw json::DecodeError(json::DecodeErrorKind::corruptedData,
                                QStringLiteral("The given data was not valid JSON (%1).")
                                    .arg(QString::fromUtf8(simdjson::error_message(refused.code))));
    }
}

}  // namespace quillborn
