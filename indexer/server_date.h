#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace quillborn {

// Reads a server timestamp ("modified" of a listing entry or of upload
// evidence) in three stages:
//   1. internet date-time with a fraction of 1 to 3 digits and a zone
//      ("Z" or +hh:mm), e.g. 2024-05-01T10:20:30.123Z;
//   2. with a "." and a later "Z": the fraction cut to at most three
//      characters, then "Z" (2024-05-01T10:20:30.1234567Z -> .123Z);
//   3. without fraction: the text itself when it has no ".", else the part
//      before the first "." followed by "Z" (so a long fraction with a
//      numeric offset is read as UTC, the offset dropped).
// Nothing when all three fail (no zone at all, for example).
std::optional<QDateTime> parseServerDate(const QString& text);
// The same date as milliseconds since the epoch (UTC), without a date object.
std::optional<qint64> parseServerDateMs(const QString& text);

}  // namespace quillborn
