#pragma once

// Pieces of the hand-written JSON writers whose bytes are fixed (the
// translations sidecar, the Photos manifest): strings with every solidus
// written as "\/", dates in whole seconds with "Z".

#include <QByteArray>
#include <QDateTime>
#include <QStringView>

namespace quillborn::json_text {

// Appends the quoted, escaped text as UTF-8: \" \\ \/ \b \f \n \r \t, other
// control characters as \u00XX, everything else as it is. Returns false,
// leaving `out` partly written, when the text holds an unpaired surrogate
// (it has no UTF-8 form).
[[nodiscard]] bool appendString(QByteArray& out, QStringView text);

// yyyy-MM-ddTHH:mm:ssZ in UTC, any fraction of a second dropped, unquoted.
QByteArray dateText(const QDateTime& date);

}  // namespace quillborn::json_text
