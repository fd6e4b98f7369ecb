#pragma once

// The support-log archive: what support needs to look into a problem on this
// computer (the service's two databases with their -wal and -shm files, the
// application's preferences, and both programs' log lines) zipped and
// encrypted with a pass phrase support knows, saved on the user's Desktop.
//
//   work folder (mkdtemp, 0700, in the private cache)
//     staging/db/state.sqlite ...     copies, opened O_EXCL|O_NOFOLLOW
//     staging/prefs/<domain>.json
//     staging/logs/system_log.txt     the log export
//     archive.zip                     zip -r archive.zip .   (in staging/)
//     archive.zip.enc                 openssl enc ... -pass stdin
//   Desktop/.<name>.XXXXXX  ->  Desktop/<name>     renamed only once complete
//
// The pass phrase reaches openssl only through its standard input; no child
// gets it as an argument or in its environment, and it is never logged. The
// work folder goes at the end whatever happened; a failed run leaves no
// partial archive and an earlier archive of the same name as it was.
//
// Blocking (child processes, file copies): run it on a worker thread.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace quillborn::app {

struct SupportArchiveTools {
    QString journalctl = QStringLiteral("/usr/bin/journalctl");
    QString zip = QStringLiteral("/usr/bin/zip");
    QString openssl = QStringLiteral("/usr/bin/openssl");
    // The most any one tool may take: a journal of years takes a while to
    // read and compress, a wedged tool must not hold the archive forever.
    std::chrono::milliseconds limit{std::chrono::minutes(10)};
};

// What goes into the archive, and where it goes.
struct SupportArchivePlaces {
    // The service's data folder ($XDG_DATA_HOME/Quillborn Backup).
    QString serviceDataFolder;
    // The application's preferences file.
    QString preferencesFile;
    // Where the programs keep their log files when they have no journal.
    QString programLogFolder;
    // The user's Desktop; created when missing.
    QString desktopFolder;
    // Where the private work folder is made (the private cache when empty).
    QString workRoot;

    // The places of this user's session, for the application whose
    // preferences are kept in `preferencesFile`.
    static SupportArchivePlaces forCurrentUser(QString preferencesFile);
};

struct SupportArchiveRequest {
    std::optional<QString> username;  // none: "unknown"
    QDateTime localTime;              // the start of the run, local time
    QString passphrase;
    SupportArchivePlaces places;
    SupportArchiveTools tools;
};

struct SupportArchiveOutcome {
    enum class Kind {
        saved,           // `archiveName` is on the Desktop
        toolNotStarted,  // `tool` could not be started
        toolFailed,      // `tool` exited with `exitStatus`
        toolStopped,     // `tool` was killed, or ran out of time and was stopped
        fileFailed,      // a folder or file of the run could not be made; `detail` says which
    };
    Kind kind = Kind::fileFailed;
    QString archiveName;
    QString tool;  // the program's file name: "zip", "openssl"
    int exitStatus = 0;
    QString detail;
};

// "Quillborn Backup.<user>.<yyyyMMddHHmm>.zip.enc". The user name is one
// file-name component: "/", NUL and control characters become "_", and it
// is cut to kMaxUserNameBytes of UTF-8 on a character boundary.
inline constexpr qsizetype kMaxUserNameBytes = 64;
QString supportArchiveName(const std::optional<QString>& username, const QDateTime& localTime);

// The programs' names in the journal, whose entries the archive exports.
QStringList supportLogIdentifiers();

SupportArchiveOutcome createSupportArchive(const SupportArchiveRequest& request);

}  // namespace quillborn::app
