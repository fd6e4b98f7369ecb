/*
 * Turns text and dates into the bytes of hand-written JSON. Strings are appended to the caller's
 * buffer, with plain runs copied in bulk and the remaining characters handled one at a time. Dates
 * are cut down from the form used for storage and returned without quotes.
 */
#include "persistence/json_text_writer.h"

#include "persistence/stored_date.h"

namespace quillborn::json_text {
namespace {

void appendHex4(QByteArray& out, char16_t unit) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    out += digits[(unit >> 12) & 0xF];
    out += digits[(unit >> 8) & 0xF];
    out += digits[(unit >> 4) & 0xF];
    out += digits[unit & 0xF];
}

// Decides where a plain run ends. Whatever passes is printable ASCII, so one UTF-16 unit narrows
// to one byte without loss.
bool needsCare(char16_t u) {
    return u < 0x20 || u >= 0x7F || u == u'"' || u == u'\\' || u == u'/';
}

}  // namespace

bool appendString(QByteArray& out, QStringView text) {
    out += '"';
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Copy a run of plain ASCII in one go.
        qsizetype run = i;
        while (run < n && !needsCare(units[run])) {
            ++run;
        }
        if (run > i) {
            const qsizetype start = out.size();
            out.resize(start + (run - i));
            // Taken after the resize, which may move the buffer.
            char* dst = out.data() + start;
            for (qsizetype j = i; j < run; ++j) {
                *dst++ = char(units[j]);
            }
            i = run;
            if (i == n) {
                break;
            }
        }
        const char16_t u = units[i];
        switch (u) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'/':
            out += "\\/";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                appendHex4(out, u);
            } else if (u < 0x80) {
                out += char(u);  // DEL
            } else if (QChar::isHighSurrogate(u)) {
                if (i + 1 >= n || !QChar::isLowSurrogate(units[i + 1])) {
                    return false;
                }
                // Both halves are converted together, as neither has a UTF-8 form alone; the extra
                // step then passes the low half.
                out += text.sliced(i, 2).toUtf8();
                ++i;
            } else if (QChar::isLowSurrogate(u)) {
                return false;
            } else {
                out += QStringView(&units[i], 1).toUtf8();
            }
        }
        ++i;
    }
    out += '"';
    return true;
}

QByteArray dateText(const QDateTime& date) {
    // The stored form "yyyy-MM-dd HH:mm:ss.SSS" already floors to the
    // calendar second; keep its first 19 characters.
    std::string text = db::formatStoredDate(date);
    const size_t blank = text.find(' ');
    text[blank] = 'T';
    // The cut is measured from the blank: with the blank at index 10 the text ends at 19, which
    // keeps "HH:mm:ss" and drops the point and the milliseconds.
    text.resize(blank + 9);
    text += 'Z';
    return QByteArray::fromStdString(text);
}

}  // namespace quillborn::json_text
