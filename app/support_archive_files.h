#pragma once

// The file steps of the support archive, each refusing to follow a link or
// to write over a file it did not make. Blocking; worker threads only.

#include <QString>

namespace quillborn::app {

// Creates an empty file of ours (0600, O_EXCL|O_NOFOLLOW); false when one
// is already there or it cannot be made.
bool createPrivateFile(const QString& path);

// Copies the regular file `source` (not through a link) to
// `staging`/`entryPath`, making the entry's folder. False, with nothing
// left behind, when the source is missing or either side fails.
bool copyIntoStaging(const QString& source, const QString& staging, const QString& entryPath);

// Appends each log file of `folder` (older ".log.1" before its ".log"), each
// after a line naming it, to `logFile`. False when there is no such folder.
bool appendProgramLogs(const QString& logFile, const QString& folder);

// Writes a copy of `source` under a new hidden name beside `destination`,
// flushes it to disk and renames it over `destination`; on any failure the
// copy is removed and `destination` left as it was.
bool publishFile(const QString& source, const QString& destination);

// `text` as one file-name component: "/", NUL and control characters become
// "_", cut to at most `maxBytes` of UTF-8 without splitting a character.
QString safeFileNameComponent(const QString& text, qsizetype maxBytes);

}  // namespace quillborn::app
