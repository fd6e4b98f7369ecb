#pragma once

// The sidecar's file form. The writer is hand-made because the bytes are
// fixed: keys in ascending order, no white space, every solidus written as
// "\/", updatedAt as yyyy-MM-ddTHH:mm:ssZ (fraction dropped).

#include "persistence/translations_sidecar.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace quillborn::sidecar_json {

// Throws TranslationsSidecar::WriteError.
QByteArray write(const TranslationsSidecar& sidecar);

// The document, or nothing when it is no sidecar (not JSON, a missing key,
// a wrong type, a date that is not ISO-8601). Unknown keys are ignored.
std::optional<TranslationsSidecar> read(const QByteArray& bytes);

// yyyy-MM-ddTHH:mm:ssZ in UTC, whole seconds.
QString formatDate(const QDateTime& date);

// An ISO-8601 internet date-time: whole or fractional seconds, "Z" or a
// numeric offset. Invalid QDateTime when the text is none.
QDateTime parseDate(const QString& text);

}  // namespace quillborn::sidecar_json
