#pragma once

// A strict JSON reader that walks a document in place, value by value,
// without building a tree: memory is what the caller keeps plus a key buffer.
// It follows RFC 8259 (no comments, no trailing commas, no leading zeros,
// UTF-8 only) and refuses nesting deeper than its limit, so neither a huge nor
// a hostile document can exhaust memory or the stack through the reader.
//
//   JsonPullReader in(bytes, 32);
//   in.beginObject();
//   while (auto key = in.nextKey()) { if (*key == "n") n = in.readNumberText(); else in.skipValue(); }
//   in.finish();
//
// Every malformed input throws JsonPullReader::SyntaxError.

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillborn {

class JsonPullReader {
public:
    class SyntaxError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    enum class Kind { object, array, string, number, boolean, null };

    JsonPullReader(const QByteArray& bytes, int maxDepth);

    // The kind of the next value; skips white space.
    Kind peek();

    void beginObject();
    // The next key of the current object (its value follows), or nothing when
    // the object ends. Valid until the next call on the reader.
    std::optional<std::string_view> nextKey();

    void beginArray();
    // Whether another element follows in the current array.
    bool nextElement();

    QString readString();
    // The number's text, checked against the JSON grammar.
    std::string_view readNumberText();
    bool readBool();
    void readNull();
    // Skips one value of any kind, checking it.
    void skipValue();

    // Only white space may remain.
    void finish();

private:
    [[noreturn]] void fail(const char* what) const;
    void skipWhitespace();
    char next();  // the next non-blank character, not consumed
    void expect(char c);
    void enter();
    void appendEscape(std::string& out);
    // Scans a string body from after its opening quote to after its closing
    // quote; ASCII-only bodies without escapes come back as a view of the
    // input, others are decoded into `scratch`.
    std::string_view scanString(std::string& scratch, bool& ascii);

    const char* p_;
    const char* end_;
    int depth_ = 0;
    int maxDepth_;
    // Whether the current container has had an element (a comma is due).
    std::string started_;
    std::string keyScratch_;
    std::string valueScratch_;
};

}  // namespace quillborn
