#pragma once

#include <QFile>

namespace quillborn {

// Writes every byte, or throws DownloadError::localFileError with the
// system's text for the failure. A write that stops short (the last bytes
// that fit on a full disk) is followed by one for the rest, whose failure
// then names its reason ("No space left on device") instead of the empty
// "Unknown error" that a short count leaves behind.
void writeAll(QFile& file, const char* data, qint64 length);

}  // namespace quillborn
