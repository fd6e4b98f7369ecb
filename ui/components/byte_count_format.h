#pragma once

// Byte counts as the screens show them: file sizes in the trees, what the
// server holds of a folder, the account's storage and what a running
// transfer has moved so far.
//
// The number is scaled to the largest unit it reaches and written in the
// pinned locale (number_format.h) with as many fraction digits as the unit
// deserves: none for bytes and kilobytes, one for megabytes, two from
// gigabytes up, trailing zeros dropped. 0 gives "0 byte"; 1 500 000 gives
// "1,5 MB"; 2 000 000 gives "2 MB"; 3 210 000 000 gives "3,21 GB". A value
// that rounds up to a whole next unit moves to it (999 999 gives "1 MB").

#include <QString>

namespace quillborn::ui {

enum class ByteCountStyle {
    // Decimal units, 1 kB = 1000 bytes: how file sizes and transfers are told.
    File,
    // Binary units, 1 kB = 1024 bytes: how the account's storage is told.
    Binary,
};

enum class ByteUnit { Byte, Kilobyte, Megabyte, Gigabyte, Terabyte, Petabyte };

struct ByteCountOptions {
    ByteCountStyle style = ByteCountStyle::File;
    // The units the text may use; a count below the smallest is written as a
    // fraction of it, one above the largest as a multiple of it.
    ByteUnit smallest = ByteUnit::Byte;
    ByteUnit largest = ByteUnit::Petabyte;
};

QString formatByteCount(qint64 bytes, ByteCountOptions options = {});

// The size column of both folder trees: a file's size, nothing for a folder
// and for a size of 0 or less.
QString fileSizeText(qint64 bytes, bool isFolder);

}  // namespace quillborn::ui
