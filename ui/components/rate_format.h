#pragma once

// Transfer rates, in the fixed formats every screen shares. Neither depends on
// a locale: a point is the decimal separator and printf rounds.

#include <QString>

namespace quillborn::ui {

// A measured transfer rate in decimal units: at least one million bytes per
// second as "%.1f MB/s" of the value in millions, at least 1000 as
// "%.0f KB/s" of the value in thousands, else "%.0f B/s". 2 500 000 gives
// "2.5 MB/s"; 1536 gives "2 KB/s"; 999 999 gives "1000 KB/s".
QString formatBytesPerSecond(double bytesPerSecond);

// Status texts name a rate only above 1000 bytes per second: a transfer that
// barely moves reads as working, not as "1 KB/s".
bool isRateShown(double bytesPerSecond);

// A speed cap in bits per second: at least one million as "%.0f Mb/s" of the
// value in millions, at least 1000 as "%.0f Kb/s" of the value in
// thousands, else its digits and " b/s". 800 000 gives "800 Kb/s";
// 999 999 gives "1000 Kb/s".
QString formatBitsPerSecond(qint64 bitsPerSecond);

}  // namespace quillborn::ui
