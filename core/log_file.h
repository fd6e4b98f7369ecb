#pragma once

// The programs' own log file, kept only where there is no journal.
//
// Under systemd a program's standard error goes to the journal, and the
// support archive reads its lines back with journalctl. A program started
// outside systemd (a container, CI, the service started directly) has no
// journal: there it also writes its lines to
// $XDG_STATE_HOME/quillborn/logs/<program>.log, which the archive collects.
// Lines are written as the journal gets them, private values as "<private>";
// debug lines are left out.

#include "core/log.h"

#include <QString>

namespace quillborn::log {

// $XDG_STATE_HOME/quillborn/logs (~/.local/state/quillborn/logs).
QString programLogFolder();

// True when standard error is the journal stream systemd handed the process
// (JOURNAL_STREAM names the device and inode of standard error).
bool standardErrorIsJournal();

// Appends every line at info level or above to `path` (created 0600; a link
// there is refused). A file that grew past kRotateBytes is moved to
// "<path>.1" when the sink opens it, so one old file is kept.
class FileSink final : public Sink {
public:
    static constexpr qint64 kRotateBytes = 8 * 1024 * 1024;

    explicit FileSink(const QString& path);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Called under the log's sink lock, so lines never interleave.
    void write(const Line& line) override;

private:
    int fd_ = -1;
};

// Where standard error is not the journal, starts the program's log file
// for the rest of the process. Call once, early in main.
void keepProgramLogUnlessJournaled(const QString& programName);

}  // namespace quillborn::log
