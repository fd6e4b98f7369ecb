/*
 * Parses JSON by moving one pointer, p_, forward to end_ and checking the grammar on the way.
 * Opening a container raises depth_ and pushes a flag on started_; nextKey() or nextElement()
 * undoes both on meeting the closing bracket. Between two such calls the caller must read or skip
 * exactly one value, since the next call expects a comma or a closing bracket. Strings stay views
 * of the input where possible and are otherwise decoded into a scratch buffer. An error throws
 * without moving p_ back, and finish() belongs at the end.
 */
#include "persistence/json_pull_reader.h"

namespace quillborn {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Writes one code point as one to four bytes: 0xE9 becomes 0xC3 0xA9. Surrogates are not checked
// here; appendEscape() refuses them before calling.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

}  // namespace

// Keeps pointers into the byte array, not a copy, so the array must outlive the reader, and the
// views it returns, without being changed.
JsonPullReader::JsonPullReader(const QByteArray& bytes, int maxDepth)
    : p_(bytes.constData()), end_(bytes.constData() + bytes.size()), maxDepth_(maxDepth) {}

void JsonPullReader::fail(const char* what) const {
    throw SyntaxError(what);
}

void JsonPullReader::skipWhitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
        ++p_;
    }
}

// On return p_ is below end_, which is why peek() can read *p_ again without a check.
char JsonPullReader::next() {
    skipWhitespace();
    if (p_ == end_) {
        fail("unexpected end of document");
    }
    return *p_;
}

void JsonPullReader::expect(char c) {
    if (next() != c) {
        fail("unexpected character");
    }
    ++p_;
}

// Judges by the first character alone: "tru" counts as a boolean here and is refused only by
// readBool().
JsonPullReader::Kind JsonPullReader::peek() {
    switch (next()) {
    case '{':
        return Kind::object;
    case '[':
        return Kind::array;
    case '"':
        return Kind::string;
    case 't':
    case 'f':
        return Kind::boolean;
    case 'n':
        return Kind::null;
    default:
        if (*p_ == '-' || isDigit(*p_)) {
            return Kind::number;
        }
        fail("not a JSON value");
    }
}

void JsonPullReader::enter() {
    // With a limit of 2, "[[" is accepted and a third bracket throws. This also bounds the
    // recursion in skipValue().
    if (++depth_ > maxDepth_) {
        fail("nesting too deep");
    }
    started_.push_back(0);
}

void JsonPullReader::beginObject() {
    expect('{');
    enter();
}

std::optional<std::string_view> JsonPullReader::nextKey() {
    char c = next();
    // Tested before the comma, so an object may end while empty or right after a value.
    if (c == '}') {
        ++p_;
        started_.pop_back();
        --depth_;
        return std::nullopt;
    }
    if (started_.back() != 0) {
        if (c != ',') {
            fail("expected , or }");
        }
        ++p_;
        // Reading again after the comma means that a "}" there fails the key test below, which
        // rules out a trailing comma.
        c = next();
    }
    if (c != '"') {
        fail("expected a key");
    }
    ++p_;
    started_.back() = 1;
    bool ascii = false;
    // Keys have their own buffer, so reading a string value does not overwrite a decoded key; a
    // nested nextKey() can.
    const std::string_view key = scanString(keyScratch_, ascii);
    expect(':');
    return key;
}

void JsonPullReader::beginArray() {
    expect('[');
    enter();
}

bool JsonPullReader::nextElement() {
    const char c = next();
    if (c == ']') {
        ++p_;
        started_.pop_back();
        --depth_;
        return false;
    }
    if (started_.back() != 0) {
        if (c != ',') {
            fail("expected , or ]");
        }
        ++p_;
        // Arrays have no key test to catch a bracket after a comma, so it is caught here.
        if (next() == ']') {
            fail("trailing comma");
        }
    }
    // Set before the element is read. A comma before the first element is not refused here: the
    // result is true, and reading the value fails on it.
    started_.back() = 1;
    return true;
}

void JsonPullReader::appendEscape(std::string& out) {
    // p_ is at the character after the backslash.
    if (p_ == end_) {
        fail("unterminated escape");
    }
    const char c = *p_++;
    switch (c) {
    case '"':
        out.push_back('"');
        return;
    case '\\':
        out.push_back('\\');
        return;
    case '/':
        out.push_back('/');
        return;
    case 'b':
        out.push_back('\b');
        return;
    case 'f':
        out.push_back('\f');
        return;
    case 'n':
        out.push_back('\n');
        return;
    case 'r':
        out.push_back('\r');
        return;
    case 't':
        out.push_back('\t');
        return;
    case 'u':
        break;
    default:
        fail("invalid escape");
    }
    const auto hex4 = [this]() {
        // Checked once up front so that the loop cannot read past end_.
        if (end_ - p_ < 4) {
            fail("short \\u escape");
        }
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = *p_++;
            value <<= 4;
            if (isDigit(h)) {
                value |= char32_t(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                value |= char32_t(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                value |= char32_t(h - 'A' + 10);
            } else {
                fail("bad hex digit");
            }
        }
        return value;
    };
    char32_t code = hex4();
    if (code >= 0xD800 && code <= 0xDBFF) {
        // A high surrogate must be followed by an escaped low one.
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
            fail("unpaired surrogate");
        }
        p_ += 2;
        const char32_t low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) {
            fail("unpaired surrogate");
        }
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
        fail("unpaired surrogate");
    }
    appendUtf8(out, code);
}

std::string_view JsonPullReader::scanString(std::string& scratch, bool& ascii) {
    // Fast path: plain ASCII up to the closing quote.
    const char* start = p_;
    while (p_ < end_) {
        const unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ascii = true;
            // The length is taken before p_ steps over the closing quote, so the quote is consumed
            // but not part of the view.
            return std::string_view(start, size_t(p_++ - start));
        }
        // p_ stays on the byte that ended the fast path, and the loop below decides whether it is
        // allowed.
        if (c == '\\' || c < 0x20 || c >= 0x80) {
            break;
        }
        ++p_;
    }
    ascii = false;
    // Carries over the plain part already scanned, so nothing is read twice.
    scratch.assign(start, size_t(p_ - start));
    while (true) {
        if (p_ == end_) {
            fail("unterminated string");
        }
        const unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return scratch;
        }
        if (c == '\\') {
            ++p_;
            appendEscape(scratch);
            continue;
        }
        if (c < 0x20) {
            fail("control character in string");
        }
        if (c < 0x80) {
            scratch.push_back(char(c));
            ++p_;
            continue;
        }
        // One UTF-8 sequence, checked: no overlong forms, no surrogates, at most U+10FFFF.
        int length = 0;
        char32_t code = 0;
        // The first byte fixes the length and gives the top bits. 0xC0 and 0xC1 could only start
        // overlong forms, and bytes above 0xF4 would pass U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            fail("invalid UTF-8");
        }
        if (end_ - p_ < length) {
            fail("truncated UTF-8");
        }
        for (int i = 1; i < length; ++i) {
            const unsigned char t = static_cast<unsigned char>(p_[i]);
            if ((t & 0xC0) != 0x80) {
                fail("invalid UTF-8");
            }
            // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (t & 0x3F);
        }
        // Catches what the first byte alone cannot: E0 80 80 decodes to 0, an overlong form, and
        // ED A0 80 to the surrogate 0xD800.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
            || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            fail("invalid UTF-8");
        }
        scratch.append(p_, size_t(length));
        p_ += length;
    }
}

QString JsonPullReader::readString() {
    expect('"');
    bool ascii = false;
    const std::string_view text = scanString(valueScratch_, ascii);
    // For ASCII, Latin-1 gives the same text without UTF-8 decoding. Strings with escapes take the
    // other branch even if their result is plain ASCII.
    if (ascii) {
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Returns a view of the input and converts nothing, so range and precision are left to the caller.
std::string_view JsonPullReader::readNumberText() {
    next();
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') {
        ++p_;
    }
    if (p_ == end_ || !isDigit(*p_)) {
        fail("bad number");
    }
    // No digit is taken after a leading zero: "01" yields "0", and the "1" left behind makes the
    // next structural call or finish() throw.
    if (*p_ == '0') {
        ++p_;
    } else {
        while (p_ < end_ && isDigit(*p_)) {
            ++p_;
        }
    }
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || !isDigit(*p_)) {
            fail("bad fraction");
        }
        while (p_ < end_ && isDigit(*p_)) {
            ++p_;
        }
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
            ++p_;
        }
        if (p_ == end_ || !isDigit(*p_)) {
            fail("bad exponent");
        }
        while (p_ < end_ && isDigit(*p_)) {
            ++p_;
        }
    }
    return std::string_view(start, size_t(p_ - start));
}

bool JsonPullReader::readBool() {
    next();
    // The length test comes first so that the comparison stays inside the input.
    if (end_ - p_ >= 4 && std::string_view(p_, 4) == "true") {
        p_ += 4;
        return true;
    }
    if (end_ - p_ >= 5 && std::string_view(p_, 5) == "false") {
        p_ += 5;
        return false;
    }
    fail("not a Boolean");
}

void JsonPullReader::readNull() {
    next();
    if (end_ - p_ >= 4 && std::string_view(p_, 4) == "null") {
        p_ += 4;
        return;
    }
    fail("not null");
}

void JsonPullReader::skipValue() {
    switch (peek()) {
    case Kind::object:
        beginObject();
        while (nextKey()) {
            skipValue();
        }
        return;
    case Kind::array:
        beginArray();
        while (nextElement()) {
            skipValue();
        }
        return;
    case Kind::string: {
        // peek() leaves p_ on the opening quote, while scanString() starts after it.
        ++p_;
        bool ascii = false;
        scanString(valueScratch_, ascii);
        return;
    }
    case Kind::number:
        readNumberText();
        return;
    case Kind::boolean:
        readBool();
        return;
    case Kind::null:
        readNull();
        return;
    }
}

// Without this call, text after the outermost value, as in "{} x", would go unnoticed.
void JsonPullReader::finish() {
    skipWhitespace();
    if (p_ != end_) {
        fail("text after the document");
    }
}

}  // namespace quillborn
