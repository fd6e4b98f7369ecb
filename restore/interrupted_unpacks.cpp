/*
 * Finds leftover unpack folders through the resume rows: rows that name a bundle archive yield a
 * set of parent folders, and only the direct entries of those are looked at. A directory is
 * removed when its name fits a strict pattern. The database entry point reads all rows first, then
 * hands them to the same folder pass that a caller holding rows can use directly. A database that
 * cannot be read ends the work, while a folder that cannot be read ends only its own part.
 */
#include "restore/interrupted_unpacks.h"

#include "files/beneath_folder.h"
#include "files/bundle_util.h"
#include "persistence/resume_db.h"
#include "restore/restore_file_ops.h"

#include <sys/stat.h>

#include <QRegularExpression>
#include <QSet>

namespace quillborn::interrupted_unpacks {

bool isUnpackFolderName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\.qbrestore-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern.match(name).hasMatch();
}

void removeBeside(const QList<ResumableDownload>& rows, const log::Logger& log) {
    // A set, so a folder holding several archives is listed once.
    QSet<QString> folders;
    for (const ResumableDownload& row : rows) {
        if (BundleUtil::isArchivedBundle(restore_files::lastComponent(row.localPath)))
            folders.insert(restore_files::folderOf(row.localPath));
    }
    for (const QString& path : folders) {
        // Inside the loop, so one folder's failure does not keep the others from being looked at.
        try {
            const OpenFolder folder = BeneathRoot::open(path).folder();
            for (const QString& name : folder.entries()) {
                const std::optional<struct stat> info = folder.statusOf(name);
                if (info && S_ISDIR(info->st_mode) && isUnpackFolderName(name)) {
                    folder.removeTreeQuietly(name);
                    log.info(QStringLiteral("Removed the folder of an interrupted bundle unpack: %1"),
                             {folder.pathOf(name)});
                }
            }
        } catch (const std::system_error&) {
            // The folder is gone or unreadable: nothing of ours to remove there.
        }
    }
}

// Both parameters are held by value: the coroutine frame keeps the database alive and the logger
// usable across the suspension.
QCoro::Task<void> removeRecorded(std::shared_ptr<ResumeDB> resumeDB, log::Logger log) {
    QList<ResumableDownload> rows;
    try {
        rows = co_await resumeDB->listDownloads();
    } catch (const std::exception& error) {
        log.error(QStringLiteral("Resume rows not read; interrupted unpacks not looked for (%1)"),
                  {log::pub(QString::fromUtf8(error.what()))});
        co_return;
    }
    removeBeside(rows, log);
}

}  // namespace quillborn::interrupted_unpacks
