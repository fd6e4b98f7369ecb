#include "restore/photos_restore_executor.h"

#include "api/secret_free_text.h"
#include "core/uuid.h"
#include "restore/restore_error_text.h"
#include "restore/restore_file_ops.h"

#include <QFile>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace quillborn {

namespace {

QString joined(const QString& root, const QString& relative) {
    return root + QLatin1Char('/') + relative;
}

// ".qbphoto-<uuid>.partial" in the folder of `target`, so that putting it in
// place is a rename within one folder.
QString temporaryBeside(const QString& target) {
    return restore_files::folderOf(target) + QStringLiteral("/.qbphoto-") + newUuidText() + QStringLiteral(".partial");
}

void copyFile(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.copy(to))
        throw std::runtime_error((to + QStringLiteral(": ") + source.errorString()).toStdString());
}

// What a warning says of an error; never a signed URL or a token.
QString warningText(const std::exception_ptr& error) {
    return withoutSecrets(restoreErrorText(error));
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
    restore_files::createDirectories(root);
    for (const QString& folder : plan.directories) {
        // The plan comes from a file on the server: nothing it names may
        // land outside the export folder.
        if (!isContainedRelativePath(folder)) {
            summary.warnings.append(QStringLiteral("unsafe export folder skipped: ") + folder);
            continue;
        }
        restore_files::createDirectories(joined(root, folder));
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

        const QString first = joined(root, paths.first());
        const QString temporary = temporaryBeside(first);
        std::exception_ptr failure;
        try {
            const PhotosResourceDownloading::Options options;
            co_await downloader->download(*fileId, temporary, options, cancel);
            replace(temporary, first);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            restore_files::removeFileQuietly(temporary);
            if (isCancellation(failure, cancel))
                throw CancelledError();
            summary.warnings.append(QStringLiteral("download failed for ") + name + QStringLiteral(": ")
                                    + warningText(failure));
            report(summary);
            continue;
        }
        ++summary.resourcesDownloaded;
        ++summary.filesWritten;

        // Further exports are local copies of the placed file: each resource
        // crosses the network once per run.
        for (qsizetype i = 1; i < paths.size(); ++i) {
            const QString target = joined(root, paths[i]);
            const QString copy = temporaryBeside(target);
            try {
                copyFile(first, copy);
                replace(copy, target);
                ++summary.filesWritten;
            } catch (...) {
                restore_files::removeFileQuietly(copy);
                summary.warnings.append(QStringLiteral("copy failed for ") + paths[i] + QStringLiteral(": ")
                                        + warningText(std::current_exception()));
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
