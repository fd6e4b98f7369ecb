#include "restore/photos_restore_executor.h"

#include "api/secret_free_text.h"
#include "core/uuid.h"
#include "restore/restore_error_text.h"
#include "restore/restore_file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace quillborn {

namespace {

// A relative path without empty or "." components ("a//./b" is "a/b").
QString cleaned(const QString& relative) {
    QStringList kept;
    for (const QString& component : relative.split(QLatin1Char('/'))) {
        if (!component.isEmpty() && component != QLatin1String("."))
            kept.append(component);
    }
    return kept.join(QLatin1Char('/'));
}

// ".qbphoto-<uuid>.partial": made in the folder of its target, so that
// putting it in place is a rename within one folder.
QString temporaryName() {
    return QStringLiteral(".qbphoto-") + newUuidText() + QStringLiteral(".partial");
}

// Copies the file `from` of one folder into the new file `to` of another,
// neither reached through a link.
void copyFile(const OpenFolder& fromFolder, const QString& from, const OpenFolder& toFolder, const QString& to) {
    const int source = fromFolder.openFileForReading(from);
    const int target = toFolder.createFile(to, 0644);
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t count = ::read(source, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            error = count < 0 ? errno : 0;
            break;
        }
        for (ssize_t written = 0; written < count && error == 0;) {
            const ssize_t step = ::write(target, buffer + written, size_t(count - written));
            if (step < 0 && errno != EINTR)
                error = errno;
            written += std::max<ssize_t>(step, 0);
        }
        if (error != 0)
            break;
    }
    ::close(source);
    if (::close(target) != 0 && error == 0)
        error = errno;
    if (error != 0)
        throw std::system_error(error, std::generic_category(), toFolder.pathOf(to).toStdString());
}

// What a warning says of an error: never a signed URL or a token, and paths
// by their names rather than through a descriptor.
QString warningText(const std::exception_ptr& error, const OpenFolder& folder) {
    QString text = withoutSecrets(restoreErrorText(error));
    text.replace(folder.pathThroughDescriptor(QString()), folder.pathOf(QString()));
    return text;
}

// An export path's folder, opened beneath the export folder (or why not),
// and its file name.
struct ExportTarget {
    std::optional<OpenFolder> opened;
    std::exception_ptr failure;
    QString name;

    // Throws why the folder could not be opened.
    const OpenFolder& folder() const {
        if (!opened)
            std::rethrow_exception(failure);
        return *opened;
    }
};

ExportTarget exportTarget(const BeneathRoot& destination, const QString& relativePath) {
    const QString path = cleaned(relativePath);
    ExportTarget target;
    target.name = restore_files::lastComponent(path);
    try {
        target.opened = destination.openFolder(restore_files::folderOf(path));
    } catch (...) {
        target.failure = std::current_exception();
    }
    return target;
}

struct ResourceExports {
    QStringList names;                  // in the order of their first job
    QHash<QString, QStringList> paths;  // export paths by resource name, in job order
};

}  // namespace

PhotosRestoreExecutor::PhotosRestoreExecutor(std::shared_ptr<PhotosResourceDownloading> downloader, QString exportRoot,
                                             QHash<QString, QString> fileIdByFilename)
    : downloader_(std::move(downloader)),
      exportRoot_(std::move(exportRoot)),
      fileIdByFilename_(std::move(fileIdByFilename)),
      log_(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("PhotosRestore")) {}

void PhotosRestoreExecutor::defaultReplaceItem(const QString& source, const QString& target) {
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        throw std::system_error(errno, std::generic_category(), target.toStdString());
}

bool PhotosRestoreExecutor::isContainedRelativePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QStringView component : QStringView(path).split(QLatin1Char('/'))) {
        if (component == QLatin1String(".."))
            return false;
    }
    return true;
}

QCoro::Task<PhotosRestoreSummary> PhotosRestoreExecutor::run(PhotosRestorePlan plan, Progress progress,
                                                             CancellationToken cancel) const {
    // Everything the run uses of the object, before the first suspension.
    const std::shared_ptr<PhotosResourceDownloading> downloader = downloader_;
    const QString root = exportRoot_;
    const QHash<QString, QString> fileIds = fileIdByFilename_;
    const ReplaceItem replace = replaceItem;
    const log::Logger log = log_;
    const auto report = [&progress](const PhotosRestoreSummary& summary) {
        if (progress)
            progress(summary);
    };

    PhotosRestoreSummary summary;
    summary.warnings = plan.warnings;
    // The export folder is the user's choice (a link to it is followed);
    // below it nothing is reached through a link.
    restore_files::createDirectories(root);
    const BeneathRoot destination = BeneathRoot::open(root);
    for (const QString& folder : plan.directories) {
        // The plan comes from a file on the server: nothing it names may
        // land outside the export folder.
        if (!isContainedRelativePath(folder)) {
            summary.warnings.append(QStringLiteral("unsafe export folder skipped: ") + folder);
            continue;
        }
        try {
            destination.createFolders(cleaned(folder));
        } catch (const LinkInTheWay& error) {
            summary.warnings.append(QStringLiteral("export folder not created: ") + error.description());
        }
    }

    ResourceExports exports;
    for (const PhotosRestoreJob& job : plan.jobs) {
        if (!isContainedRelativePath(job.exportRelativePath)) {
            summary.warnings.append(QStringLiteral("unsafe export path skipped: ") + job.exportRelativePath);
            continue;
        }
        if (!exports.paths.contains(job.sourceFilename))
            exports.names.append(job.sourceFilename);
        exports.paths[job.sourceFilename].append(job.exportRelativePath);
    }

    for (const QString& name : exports.names) {
        cancel.throwIfCancelled();
        const QStringList paths = exports.paths.value(name);
        const auto fileId = fileIds.constFind(name);
        if (fileId == fileIds.cend()) {
            summary.missingResources += int(paths.size());
            summary.warnings.append(QStringLiteral("no server file for ") + name + QStringLiteral(" — ")
                                    + QString::number(paths.size()) + QStringLiteral(" export(s) skipped"));
            report(summary);
            continue;
        }

        const ExportTarget first = exportTarget(destination, paths.first());
        const QString temporary = temporaryName();
        std::exception_ptr failure;
        try {
            const OpenFolder& folder = first.folder();
            // The downloader takes a path: one the kernel resolves through
            // the open folder, never through the names above it.
            const PhotosResourceDownloading::Options options;
            co_await downloader->download(*fileId, folder.pathThroughDescriptor(temporary), options, cancel);
            replace(folder.pathThroughDescriptor(temporary), folder.pathThroughDescriptor(first.name));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (first.opened)
                first.opened->removeFileQuietly(temporary);
            if (isCancellation(failure, cancel))
                throw CancelledError();
            summary.warnings.append(QStringLiteral("download failed for ") + name + QStringLiteral(": ")
                                    + warningText(failure, first.opened.value_or(destination.folder())));
            report(summary);
            continue;
        }
        ++summary.resourcesDownloaded;
        ++summary.filesWritten;

        // Further exports are local copies of the placed file: each resource
        // crosses the network once per run.
        for (qsizetype i = 1; i < paths.size(); ++i) {
            const ExportTarget target = exportTarget(destination, paths[i]);
            const QString copy = temporaryName();
            try {
                const OpenFolder& folder = target.folder();
                copyFile(first.folder(), first.name, folder, copy);
                replace(folder.pathThroughDescriptor(copy), folder.pathThroughDescriptor(target.name));
                ++summary.filesWritten;
            } catch (...) {
                if (target.opened)
                    target.opened->removeFileQuietly(copy);
                summary.warnings.append(
                    QStringLiteral("copy failed for ") + paths[i] + QStringLiteral(": ")
                    + warningText(std::current_exception(), target.opened.value_or(destination.folder())));
            }
        }
        report(summary);
    }

    log.notice(
        QStringLiteral("Photos restore done — %1 files, %2 downloaded, %3 missing"),
        {log::pub(summary.filesWritten), log::pub(summary.resourcesDownloaded), log::pub(summary.missingResources)});
    co_return summary;
}

}  // namespace quillborn
