#pragma once

// How the command-line client writes to its terminal: step lines, a live
// progress line (rewritten in place on a terminal, one line per second or
// per change of phase otherwise), sizes and trees.

#include "service/testing/service_client/server_copy_check.h"

#include <QElapsedTimer>
#include <QString>

namespace quillborn::tool {

class Console {
public:
    Console();

    // One finished line (ends a progress line first).
    void line(const QString& text);
    // A progress line; `phase` changes are always shown.
    void progress(const QString& phase, const QString& text);
    // Ends the progress line, if one is shown.
    void endProgress();

private:
    bool terminal_ = false;
    bool progressShown_ = false;
    QString lastPhase_;
    QElapsedTimer sinceLast_;
};

// "0 B", "12.3 kB", "9.0 MB" (powers of 1000, one decimal).
QString formatBytes(qint64 bytes);

// The folders and files of `copy` as an indented tree under `rootName`,
// each file with its size and the start of its SHA-256; at most `maxLines`.
QStringList treeLines(const QString& rootName, const ServerCopy& copy, int maxLines);

}  // namespace quillborn::tool
