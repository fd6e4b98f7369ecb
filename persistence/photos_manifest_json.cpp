/*
 * Turns a PhotosManifest into JSON bytes and back. For writing, body() appends the albums and
 * assets to one QByteArray and leaves the object open, and writeFile or writePayload adds its last
 * keys and the closing brace. For reading, one Reader per document pulls tokens from a
 * JsonPullReader in document order, while object() and array() call lambdas that fill the manifest
 * in place. A value that cannot be written leaves as json::EncodeError; a document that cannot be
 * read ends as an empty result from read(). Key order is fixed when writing and free when reading.
 */
#include "persistence/photos_manifest_json.h"

#include "core/json.h"
#include "persistence/json_pull_reader.h"
#include "persistence/json_text_writer.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace quillborn::photos_manifest_json {
namespace {

using Manifest = PhotosManifest;

// ---- writer ---------------------------------------------------------------

void text(QByteArray& out, const QString& value) {
    // By this point out already holds the start of a document, so the throw abandons the whole
    // encoding instead of leaving a gap in it.
    if (!json_text::appendString(out, value)) {
        throw json::EncodeError(QStringLiteral("a manifest text holds an unpaired surrogate"));
    }
}

void date(QByteArray& out, const QDateTime& value) {
    // An invalid QDateTime names no moment, so it ends the encoding instead of yielding text that
    // dateFrom would refuse later.
    if (!value.isValid()) {
        throw json::EncodeError(QStringLiteral("invalid date in the manifest"));
    }
    out += '"';
    out += json_text::dateText(value);
    out += '"';
}

void integer(QByteArray& out, qint64 value) {
    // The longest qint64, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code needs no check. It writes no terminating NUL, hence the append by
    // length.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

// The shortest form that reads back as the same double; the three
// non-finite values as strings.
void floating(QByteArray& out, double value) {
    // JSON has no number for these values. The three strings must stay the ones Reader::floating
    // compares against, or a written file could not be read back.
    if (std::isnan(value)) {
        out += "\"nan\"";
    } else if (std::isinf(value)) {
        out += value > 0 ? "\"inf\"" : "\"-inf\"";
    } else {
        // Without a precision, to_chars picks the shorter of the fixed and the exponent form: 2.5
        // gives 2.5 and 1e21 gives 1e+21. The longest result has 24 characters, so the buffer
        // suffices.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, result.ptr - buffer);
    }
}

void boolean(QByteArray& out, bool value) {
    out += value ? "true" : "false";
}

// Keys in byte order: "fn", "h", "role", "sp", "sz", "uti".
void resource(QByteArray& out, const Manifest::Resource& r) {
    // Holds whatever must precede the next key: the opening brace until a key is written, a comma
    // afterwards. With neither fn nor h set, the brace lands directly before "role"; with h alone
    // the output starts {"h":...,"role":.
    char comma = '{';
    if (r.fn) {
        out += "{\"fn\":";
        text(out, *r.fn);
        comma = ',';
    }
    if (r.h) {
        out += comma;
        out += "\"h\":";
        text(out, *r.h);
        comma = ',';
    }
    out += comma;
    out += "\"role\":";
    text(out, r.role);
    out += ",\"sp\":";
    text(out, r.sp);
    out += ",\"sz\":";
    integer(out, r.sz);
    if (r.uti) {
        out += ",\"uti\":";
        text(out, *r.uti);
    }
    out += '}';
}

// Keys in byte order: "cd", "dur", "fav", "fn", "h", "hid", "k", "md", "mt", "res", "sub", "w".
void asset(QByteArray& out, const Manifest::Asset& a) {
    // The optional cd sorts first, so the opening brace goes with whichever key leads. Since dur
    // is written in both cases, the keys after it can begin with a plain comma.
    if (a.cd) {
        out += "{\"cd\":";
        date(out, *a.cd);
        out += ",\"dur\":";
    } else {
        out += "{\"dur\":";
    }
    floating(out, a.dur);
    out += ",\"fav\":";
    boolean(out, a.fav);
    if (a.fn) {
        out += ",\"fn\":";
        text(out, *a.fn);
    }
    out += ",\"h\":";
    integer(out, a.h);
    out += ",\"hid\":";
    boolean(out, a.hid);
    out += ",\"k\":";
    text(out, a.k);
    if (a.md) {
        out += ",\"md\":";
        date(out, *a.md);
    }
    out += ",\"mt\":";
    text(out, a.mt);
    // Written as [] when there are no resources, because the reader requires the key.
    out += ",\"res\":[";
    for (qsizetype i = 0; i < a.res.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        resource(out, a.res[i]);
    }
    out += "],\"sub\":";
    integer(out, a.sub);
    out += ",\"w\":";
    integer(out, a.w);
    out += '}';
}

// Keys in byte order: "id", "kind", "members", "p", "title".
void album(QByteArray& out, const Manifest::Album& a) {
    out += "{\"id\":";
    text(out, a.id);
    out += ",\"kind\":";
    text(out, a.kind);
    out += ",\"members\":[";
    for (qsizetype i = 0; i < a.members.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        text(out, a.members[i]);
    }
    out += ']';
    // An unset p is left out, not written as null; on reading, an absent key leaves the field at
    // nullopt.
    if (a.p) {
        out += ",\"p\":";
        text(out, *a.p);
    }
    out += ",\"title\":";
    text(out, a.title);
    out += '}';
}

// "{" + "albums" + "assets", the keys every form starts with.
QByteArray body(const Manifest& m) {
    // The object is still open on return. The caller has to append keys that sort after "assets",
    // each led by a comma, and then the closing brace.
    QByteArray out;
    // A typical asset with one resource takes about 500 bytes.
    out.reserve(256 + m.assets.size() * 512 + m.albums.size() * 128);
    out += "{\"albums\":[";
    for (qsizetype i = 0; i < m.albums.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        album(out, m.albums[i]);
    }
    out += "],\"assets\":[";
    for (qsizetype i = 0; i < m.assets.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        asset(out, m.assets[i]);
    }
    out += ']';
    return out;
}

// ---- reader ----------------------------------------------------------------

// The format nests five deep (document, assets, asset, res, resource); ignored
// keys may hold a little more, nothing needs more than this.
constexpr int kMaxDepth = 32;

// Thrown when well-formed JSON does not fit the manifest: a wrong type, a missing key, a number
// out of range or a malformed date. It carries no detail, since read() reports each failure the
// same way.
struct Invalid {};

// Tries the exact integer form first, so values beyond 2^53 keep each digit; a double could not
// hold them all.
qint64 integerFrom(std::string_view number) {
    qint64 value = 0;
    const char* end = number.data() + number.size();
    auto result = std::from_chars(number.data(), end, value);
    if (result.ec == std::errc() && result.ptr == end) {
        return value;
    }
    // 1.0 or 1e3: an integral value written as a real number.
    double real = 0;
    // For "1e3" the first attempt stops at the "e" with value 1, so the end pointer does not match
    // and the text is parsed again as 1000.0.
    result = std::from_chars(number.data(), end, real);
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // The upper bound is exclusive because 2^63 is exactly representable as a double but is one
    // more than the largest qint64; -2^63 itself fits. Without the range test the cast below would
    // be undefined. 1.5 fails the trunc comparison.
    if (result.ec != std::errc() || result.ptr != end || std::trunc(real) != real || real < -kTwoTo63
        || real >= kTwoTo63) {
        throw Invalid{};
    }
    return qint64(real);
}

// A number too large for a double, such as 1e400, is refused and does not become infinity, which
// has its own string form.
double doubleFrom(std::string_view number) {
    double value = 0;
    const char* end = number.data() + number.size();
    const auto result = std::from_chars(number.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end) {
        throw Invalid{};
    }
    return value;
}

// Needs at + 1 to be a valid index, which dateFrom ensures by checking the length first. Comparing
// code units admits ASCII digits and no other Unicode digits.
int twoDigits(const QString& s, int at) {
    const char16_t a = s.at(at).unicode();
    const char16_t b = s.at(at + 1).unicode();
    if (a < u'0' || a > u'9' || b < u'0' || b > u'9') {
        throw Invalid{};
    }
    return (a - u'0') * 10 + (b - u'0');
}

// yyyy-MM-ddTHH:mm:ss then "Z" or a numeric offset; no fraction.
QDateTime dateFrom(const QString& s) {
    // 20 characters fit 2026-03-05T14:07:09Z and 25 fit 2026-03-05T14:07:09+02:00. The
    // fixed-position reads below rely on this check.
    if (s.size() != 20 && s.size() != 25) {
        throw Invalid{};
    }
    if (s.at(4) != u'-' || s.at(7) != u'-' || s.at(10) != u'T' || s.at(13) != u':' || s.at(16) != u':') {
        throw Invalid{};
    }
    const int year = twoDigits(s, 0) * 100 + twoDigits(s, 2);
    const QDate day(year, twoDigits(s, 5), twoDigits(s, 8));
    const QTime time(twoDigits(s, 11), twoDigits(s, 14), twoDigits(s, 17));
    // Digits alone are not enough: QDate rejects February 30 and year 0, and QTime rejects hour 24
    // and second 60.
    if (!day.isValid() || !time.isValid()) {
        throw Invalid{};
    }
    int offsetSeconds = 0;
    if (s.size() == 20) {
        if (s.at(19) != u'Z') {
            throw Invalid{};
        }
    } else {
        const QChar sign = s.at(19);
        if ((sign != u'+' && sign != u'-') || s.at(22) != u':') {
            throw Invalid{};
        }
        const int hours = twoDigits(s, 20);
        const int minutes = twoDigits(s, 23);
        if (hours > 23 || minutes > 59) {
            throw Invalid{};
        }
        // The offset is how far local time is ahead of UTC, so it is subtracted below:
        // 14:07:09+02:00 gives 7200 seconds and becomes 12:07:09 UTC.
        offsetSeconds = (hours * 3600 + minutes * 60) * (sign == u'-' ? -1 : 1);
    }
    return QDateTime(day, time, QTimeZone::utc()).addSecs(-offsetSeconds);
}

// Reads one document, front to back. Each method consumes exactly the value it is named for, and a
// lambda given to object() or array() must do the same, or the next token would be taken for
// something else. Inside the class, names such as integer and asset hide the writer functions
// above.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : in_(bytes, kMaxDepth) {}

    Decoded document(qint64 keptAssets) {
        Decoded decoded;
        Manifest& m = decoded.manifest;
        object({
            {"albums", true,
             [&] {
                 // Clearing first makes a repeated "albums" key replace the earlier list instead
                 // of extending it.
                 m.albums.clear();
                 array([&] { m.albums.append(album()); });
             }},
            {"assets", true,
             [&] {
                 m.assets.clear();
                 // Reset together with the list, so that a repeated "assets" key does not count
                 // the earlier elements too.
                 decoded.assetCount = 0;
                 Manifest::Asset dropped;
                 array([&] {
                     if (decoded.assetCount < keptAssets) {
                         asset(m.assets.emplace_back());
                     } else {
                         // Past the limit an asset is still read in full, so a malformed one makes
                         // the document invalid. With keptAssets 2 and five assets, two are kept
                         // and assetCount ends at 5.
                         asset(dropped);
                         // Optional keys that are absent assign nothing, so the scratch asset is
                         // emptied before its next use.
                         dropped = {};
                     }
                     ++decoded.assetCount;
                 });
             }},
            {"clientId", true, [&] { m.clientId = string(); }},
            {"updatedAt", true, [&] { m.updatedAt = dateFrom(string()); }},
            {"version", true, [&] { m.version = integer(); }},
        });
        in_.finish();
        return decoded;
    }

private:
    void requireNotNull() {
        if (in_.peek() == JsonPullReader::Kind::null) {
            throw Invalid{};
        }
    }
    // Absent or null: nothing.
    bool isNull() {
        if (in_.peek() == JsonPullReader::Kind::null) {
            // The null must be consumed here, since peek leaves it in place. Any other value stays
            // unread for the caller.
            in_.readNull();
            return true;
        }
        return false;
    }
    QString string() {
        if (in_.peek() != JsonPullReader::Kind::string) {
            throw Invalid{};
        }
        return in_.readString();
    }
    std::optional<QString> optionalString() {
        if (isNull()) {
            return std::nullopt;
        }
        return string();
    }
    std::optional<QDateTime> optionalDate() {
        if (isNull()) {
            return std::nullopt;
        }
        return dateFrom(string());
    }
    qint64 integer() {
        if (in_.peek() != JsonPullReader::Kind::number) {
            throw Invalid{};
        }
        return integerFrom(in_.readNumberText());
    }
    double floating() {
        switch (in_.peek()) {
        case JsonPullReader::Kind::number:
            return doubleFrom(in_.readNumberText());
        // Exactly the three strings the writer emits are accepted; a quoted number such as "2.5"
        // is invalid.
        case JsonPullReader::Kind::string: {
            const QString s = in_.readString();
            if (s == QLatin1String("inf")) {
                return INFINITY;
            }
            if (s == QLatin1String("-inf")) {
                return -INFINITY;
            }
            if (s == QLatin1String("nan")) {
                return NAN;
            }
            throw Invalid{};
        }
        default:
            throw Invalid{};
        }
    }
    bool boolean() {
        if (in_.peek() != JsonPullReader::Kind::boolean) {
            throw Invalid{};
        }
        return in_.readBool();
    }

    // One member of an object: its key, whether it must be there, and how its
    // value is read.
    struct Member {
        std::string_view key;
        bool required;
        std::function<void()> read;
    };

    // An object of `members` (at most 32); other keys are skipped, a missing
    // required one makes the document invalid.
    void object(std::initializer_list<Member> members) {
        if (in_.peek() != JsonPullReader::Kind::object) {
            throw Invalid{};
        }
        // Bit i stands for the i-th entry of `members`, which is why an object can have at most
        // 32.
        std::uint32_t seen = 0;
        in_.beginObject();
        while (const auto key = in_.nextKey()) {
            // Matching by key lets members arrive in any order. When a key occurs twice its reader
            // runs twice, and the later value wins.
            const auto member = std::find_if(members.begin(), members.end(),
                                             [&key](const Member& candidate) { return candidate.key == *key; });
            if (member == members.end()) {
                in_.skipValue();
                continue;
            }
            // The lambdas capture by reference and run before object() returns, so the locals they
            // fill are still alive.
            member->read();
            seen |= 1u << (member - members.begin());
        }
        // Walks the same bit positions as above. For an album without "p" the mask is 0b10111, and
        // it passes because bit 3 belongs to a member that is not required.
        std::uint32_t bit = 1;
        for (const Member& member : members) {
            if (member.required && !(seen & bit)) {
                throw Invalid{};
            }
            bit <<= 1;
        }
    }

    // A non-null array, each element read by `element`.
    template <class ReadElement>
    void array(ReadElement element) {
        // A null list is refused, not read as an empty one.
        requireNotNull();
        in_.beginArray();
        while (in_.nextElement()) {
            element();
        }
    }

    void resource(Manifest::Resource& r) {
        object({
            {"role", true, [&] { r.role = string(); }},
            {"sp", true, [&] { r.sp = string(); }},
            {"sz", true, [&] { r.sz = integer(); }},
            {"h", false, [&] { r.h = optionalString(); }},
            {"fn", false, [&] { r.fn = optionalString(); }},
            {"uti", false, [&] { r.uti = optionalString(); }},
        });
    }

    void asset(Manifest::Asset& a) {
        object({
            {"k", true, [&] { a.k = string(); }},
            {"mt", true, [&] { a.mt = string(); }},
            {"sub", true, [&] { a.sub = integer(); }},
            {"w", true, [&] { a.w = integer(); }},
            {"h", true, [&] { a.h = integer(); }},
            {"dur", true, [&] { a.dur = floating(); }},
            {"fav", true, [&] { a.fav = boolean(); }},
            {"hid", true, [&] { a.hid = boolean(); }},
            {"cd", false, [&] { a.cd = optionalDate(); }},
            {"md", false, [&] { a.md = optionalDate(); }},
            {"fn", false, [&] { a.fn = optionalString(); }},
            {"res", true,
             [&] {
                 a.res.clear();
                 // Fills the new element in place; the reference holds because nothing else is
                 // appended to a.res until that resource is done.
                 array([&] { resource(a.res.emplace_back()); });
             }},
        });
    }

    Manifest::Album album() {
        Manifest::Album a;
        object({
            {"id", true, [&] { a.id = string(); }},
            {"title", true, [&] { a.title = string(); }},
            {"kind", true, [&] { a.kind = string(); }},
            {"p", false, [&] { a.p = optionalString(); }},
            {"members", true,
             [&] {
                 a.members.clear();
                 array([&] { a.members.append(string()); });
             }},
        });
        return a;
    }

    JsonPullReader in_;
};

}  // namespace

// Throws if the client id or another text holds an unpaired surrogate, or if updatedAt or an asset
// date is invalid.
QByteArray writeFile(const PhotosManifest& manifest) {
    QByteArray out = body(manifest);
    out += ",\"clientId\":";
    text(out, manifest.clientId);
    out += ",\"updatedAt\":";
    date(out, manifest.updatedAt);
    out += ",\"version\":";
    integer(out, manifest.version);
    out += '}';
    return out;
}

// Leaves out clientId and updatedAt, so manifests with the same albums, assets and version give
// the same bytes whenever they were built. A change to this form changes the hash of an otherwise
// unchanged library.
QByteArray writePayload(const PhotosManifest& manifest) {
    QByteArray out = body(manifest);
    out += ",\"version\":";
    integer(out, manifest.version);
    out += '}';
    return out;
}

// With keptAssets at 0 or below, no asset is kept but each one is still checked and counted.
// Exceptions other than the two caught here pass through to the caller.
std::optional<Decoded> read(const QByteArray& bytes, qint64 keptAssets) {
    try {
        Reader reader(bytes);
        return reader.document(keptAssets);
    } catch (const Invalid&) {
        return std::nullopt;
    } catch (const JsonPullReader::SyntaxError&) {
        return std::nullopt;
    }
}

}  // namespace quillborn::photos_manifest_json
