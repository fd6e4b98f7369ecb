#pragma once

// The file steps of a small restored file whose body has arrived whole, in
// one go off the main thread (on the transfer thread the body arrived on, or
// a worker): its work file created (an existing one opened), the bytes
// written at offset 0, the size read and the server's date set on the open
// descriptor, closed, checked against the server's size, and moved into place
// without replacing anything. On the main thread these were
// a dozen blocking calls per file, most of them looking a name up in a folder
// of thousands; here they are five, none of them a look-up before the create.
//
// The steps and their order are the stream's (restore_coordinator.h); the
// date is set before the move rather than after it, which leaves the same
// file in place. A failure of the create, write, close or size check throws
// DownloadError and leaves the work file for the next attempt, as does a
// cancel seen after the close; a refused move is handed back for the caller
// to report.

#include "core/cancellation.h"
#include "files/beneath_folder.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <system_error>

namespace quillborn::restore_files {

struct WholeFile {
    OpenFolder folder;  // the target's folder
    QString workLeaf;   // the work file's name in it
    QString workPath;   // the same as a whole path, for messages
    QString leaf;       // the target's name in it
    QByteArray bytes;   // the whole body
    qint64 serverSize = 0;
    std::optional<QDateTime> modified;  // the server's date, when it gave one
    CancellationToken cancel;           // polled once, between the close and the move
};

struct WholeFileLanded {
    qint64 written = 0;                            // bytes in the closed work file (its checked size)
    bool cancelled = false;                        // stopped before the move: the work file stays
    std::optional<std::system_error> moveFailure;  // the work file stays
};

// Blocking; for the transfer thread or a worker. Throws DownloadError.
WholeFileLanded landWholeFile(const WholeFile& file);

// The check every closed work file passes before its move, whichever way its
// bytes came: throws DownloadError when it does not hold the server's size.
void checkWorkFileSize(qint64 actual, qint64 serverSize);

}  // namespace quillborn::restore_files
