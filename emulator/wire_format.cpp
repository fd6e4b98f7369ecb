/*
 * Converts between the emulator's internal values and the text it exchanges: hex and base64url
 * strings, random names, dates, percent-encoding, header values and integers. Times are
 * milliseconds since 1970 in UTC throughout, and may be negative. Parsers return an empty optional
 * for malformed text, while failures of the random source or the digest throw. Most functions keep
 * no state; the exceptions are a generator per thread for unique names and a digest handle fetched
 * once per process.
 */
#include "emulator/wire_format.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace quillborn::emulator::wire {

namespace {

// Each byte gives two digits, high half first, so 0x0A becomes "0a" and leading zeros are kept.
// Callers rely on the fixed length when they slice the result.
std::string hex(const unsigned char* data, std::size_t size, bool upper) {
    static constexpr char lower[] = "0123456789abcdef";
    static constexpr char upperDigits[] = "0123456789ABCDEF";
    const char* digits = upper ? upperDigits : lower;
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

// Throws rather than returning a buffer that was not filled, so a caller cannot go on with the
// zeros it started from.
void randomBytes(unsigned char* out, std::size_t size) {
    if (RAND_bytes(out, static_cast<int>(size)) != 1)
        throw std::runtime_error("secure random source failed");
}

// xoshiro256**: 256 bits of state, so names drawn on different threads do
// not collide.
class FastRandom {
public:
    // Only the seed comes from OpenSSL; later draws are plain arithmetic. The output is therefore
    // fit for names that must not collide, not for secrets, which go through randomBytes.
    FastRandom() { randomBytes(reinterpret_cast<unsigned char*>(state_), sizeof state_); }
    std::uint64_t next() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        // These updates read words changed just above them, so their order is part of the
        // algorithm.
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

private:
    // k must lie between 1 and 63, since shifting a 64-bit value by 64 is undefined.
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t state_[4];
};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the year before, so the year starts in March and a
    // leap day falls at its end. 1970-01-01 is handled as year 1969, day 306.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted by 399 first to round down to
    // the start of their 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01. For that
    // date: 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::tm utcTime(std::int64_t ms) {
    std::int64_t seconds = ms / 1000;
    // Rounds down for times before 1970: -1 ms belongs to second -1, not to second 0.
    if (ms % 1000 < 0)
        --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

// Reads exactly count digits, with no sign or blank allowed. On failure value may hold a partial
// number, so callers use it only after true.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string randomHex(std::size_t bytes) {
    std::string buffer(bytes, '\0');
    randomBytes(reinterpret_cast<unsigned char*>(buffer.data()), bytes);
    return hex(reinterpret_cast<const unsigned char*>(buffer.data()), bytes, false);
}

// Cheaper than randomHex, because the system source is used only once per thread. 16 bytes take
// two draws and give 32 digits.
std::string uniqueHex(std::size_t bytes) {
    thread_local FastRandom random;
    std::string buffer(bytes, '\0');
    for (std::size_t i = 0; i < bytes; i += sizeof(std::uint64_t)) {
        const std::uint64_t draw = random.next();
        // The last draw is cut to the bytes still needed, so a length that is not a multiple of 8
        // does not overrun the buffer.
        std::memcpy(buffer.data() + i, &draw, std::min(sizeof draw, bytes - i));
    }
    return hex(reinterpret_cast<const unsigned char*>(buffer.data()), bytes, false);
}

std::string newUuid() {
    unsigned char b[16];
    randomBytes(b, sizeof b);
    // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, which marks a
    // random UUID; the other 122 bits stay random.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    const std::string h = hex(b, sizeof b, true);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string sha256Hex(std::string_view data) {
    // Fetched once: SHA256() looks the algorithm up in the provider tables
    // (and locks them) on every call, which cost more than hashing a token.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A failed fetch leaves the static handle null for the life of the process, so every later
    // call throws here as well.
    if (!sha256 || EVP_Digest(data.data(), data.size(), digest, &size, sha256, nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return hex(digest, size, false);
}

std::string base64Url(std::string_view bytes) {
    // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. For 32 bytes the buffer
    // is 4 * 11 + 1 = 45; 44 characters are kept, and dropping the one "=" leaves 43.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return out;
}

// The S256 transform of PKCE: it encodes the 32 raw digest bytes, not their hex form, so sha256Hex
// cannot stand in for the digest here.
std::string s256Challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64Url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string formatListingDate(std::int64_t ms) {
    std::string out;
    appendListingDate(out, ms);
    return out;
}

// Writes into the caller's string, so a long listing can be built without a temporary string per
// date. The form has a fixed width, such as 1970-01-01T00:00:00.0000000Z for 0.
void appendListingDate(std::string& out, std::int64_t ms) {
    std::int64_t days = ms / 86400000;
    std::int64_t rest = ms % 86400000;
    // Makes the time of day non-negative before 1970: -1 ms becomes day -1 with 86399999 ms, the
    // last millisecond of 1969-12-31.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The three corrections take out the leap days, so that dividing by 365 gives the right year
    // of the era even on the last day of a leap year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March as 0. Day 0 gives doy 306 and mp 10, which is January; the year
    // then goes up by one, from 1969 to 1970.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2);

    char buffer[32];
    auto put = [&buffer](int at, std::int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            buffer[at + i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    buffer[4] = '-';
    put(5, month, 2);
    buffer[7] = '-';
    put(8, day, 2);
    buffer[10] = 'T';
    put(11, rest / 3600000, 2);
    buffer[13] = ':';
    put(14, rest / 60000 % 60, 2);
    buffer[16] = ':';
    put(17, rest / 1000 % 60, 2);
    buffer[19] = '.';
    put(20, rest % 1000, 3);
    // Pads the three millisecond digits to seven and ends the text at 28 characters. No NUL is
    // written, so the append needs the explicit length.
    std::memcpy(buffer + 23, "0000Z", 5);
    out.append(buffer, 28);
}

std::optional<std::int64_t> parseIsoDate(std::string_view text) {
    int year, month, day, hour, minute, second;
    // The order of these tests matters: the length test precedes the first fixed index, and
    // short-circuiting keeps the later ones inside the text.
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-'
        || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour)
        || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    // Second 60 is let through for leap seconds; the sum below turns it into second 0 of the next
    // minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::size_t pos = 19;
    std::int64_t millis = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits after the third are consumed but dropped, not rounded: ".1239" gives 123.
            if (pos - start < 3)
                millis = millis * 10 + (text[pos] - '0');
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
        // Scales short fractions up to milliseconds, so ".5" becomes 500.
        for (std::size_t n = pos - start; n < 3; ++n)
            millis *= 10;
    }
    std::int64_t offsetSeconds = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int oh, om;
        // The first call proves only that two digits follow the sign, so the index of the colon
        // needs its own bounds check.
        if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':'
            || !digits(text, pos + 4, 2, om))
            return std::nullopt;
        // The offset is how far local time is ahead of UTC, so it is subtracted below: 12:00+02:00
        // becomes 10:00 UTC.
        offsetSeconds = (oh * 3600 + om * 60) * (text[pos] == '+' ? 1 : -1);
        pos += 6;
    } else {
        // A time without a zone is refused, not taken as local or UTC.
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return seconds * 1000 + millis;
}

std::string formatHttpDate(std::int64_t ms) {
    const std::tm tm = utcTime(ms);
    // Fixed English names, because HTTP dates must not follow the process locale as strftime
    // would. Milliseconds are dropped.
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

// Works byte by byte, so a UTF-8 "é" becomes %C3%A9. Letters and digits always pass, and keep adds
// further characters for the context; a NUL is encoded whatever keep holds.
std::string percentEncode(std::string_view text, std::string_view keep) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || (c != 0 && keep.find(static_cast<char>(c)) != std::string_view::npos)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

// Decodes one level only: "%2541" gives "%41". A "%" without two hex digits after it is copied as
// it stands, and "+" is not turned into a space.
std::string percentDecode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = value(text[i + 1]);
            const int lo = value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Sends the name twice: an ASCII fallback and the exact UTF-8 form. "né.txt" gives "n__.txt", as é
// is two bytes, and "n%C3%A9.txt". Quotes, backslashes and bytes below 0x20 are replaced in the
// fallback so they cannot end the quoted string or the header line.
std::string contentDisposition(const std::string& filename) {
    std::string plain;
    for (unsigned char c : filename)
        plain.push_back(c == '"' || c == '\\' || c < 0x20 || c >= 0x80 ? '_' : static_cast<char>(c));
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + percentEncode(filename, "!#$&+-.^_`|~");
}

// Takes an optional sign and then digits to the end of the text. Empty text, a lone sign, blanks
// or a value outside 64 bits give an empty optional.
std::optional<std::int64_t> parseInt64(std::string_view text) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size())
        return std::nullopt;
    unsigned long long value = 0;
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so value cannot wrap. With 922337203685477580 read so far, a 7
        // still fits the positive limit and an 8 does not.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // The lowest value has no positive counterpart in int64_t, so it is returned directly instead
    // of being cast and negated.
    if (negative)
        return value == 9223372036854775808ULL ? INT64_MIN : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
}

}  // namespace quillborn::emulator::wire
