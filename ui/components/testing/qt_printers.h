#pragma once

// Lets GoogleTest print Qt strings as text in failure messages instead of
// as arrays of two-byte objects. Include it in a test that compares texts.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
